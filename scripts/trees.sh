#!/usr/bin/env bash
# The test command's build trees, by name: what each builds, with which options.
#   source scripts/trees.sh              defines build_tree <name> [cmake options...]
#   bash scripts/trees.sh <name>...      builds the named trees one after another, each
#                                        tree's output in build/<name>-build.log and its exit
#                                        status in build/<name>.built, for a waiting caller
# Trees: release (everything), asan, tsan, fuzz, aarch64 (only what their tests need).

configure() {  # <dir> <target> <cmake options...>
  local dir=$1 target=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DORVENNE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target "$target"
}

build_tree() {  # <name> [cmake options...]
  local name=$1
  shift
  local sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1")
  case $name in
    release) configure build/release all -DCMAKE_BUILD_TYPE=Release -DORVENNE_TESTS=ON -DORVENNE_TEST_LABELS= "$@" ;;
    asan) configure build/asan all "${sanitized[@]}" -DORVENNE_SANITIZE=address -DORVENNE_TEST_LABELS='unit|e2e' "$@" ;;
    tsan) configure build/tsan orvenne_tests "${sanitized[@]}" -DORVENNE_SANITIZE=thread -DORVENNE_TEST_LABELS=threads "$@" ;;
    fuzz) CC=clang CXX=clang++ configure build/fuzz orvenne_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVENNE_FUZZ=ON \
      -DORVENNE_TESTS=OFF "$@" ;;
    aarch64) configure build/aarch64 orvenne_tests -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
      -DORVENNE_DESKTOP=OFF -DCMAKE_BUILD_TYPE=Release -DORVENNE_TESTS=ON "$@" ;;
    *) echo "no tree named $name" >&2; return 2 ;;
  esac
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  cd "$(dirname "$0")/.."
  mkdir -p build
  for name in "$@"; do rm -f "build/$name.built"; done
  for name in "$@"; do
    status=0
    build_tree "$name" >"build/$name-build.log" 2>&1 || status=$?
    echo "$status" >"build/$name.built"
    echo "== $(date +%T) build/$name built, status $status" >>"build/$name-build.log"
  done
fi
