#!/usr/bin/env bash
# Sets up, builds and runs the tests, in two tiers:
#   bash scripts/test.sh          everything, as CI runs it:
#     build/release  Release build: unit tests, the end-to-end tests under Xvfb, installation,
#                    the music through sound servers of its own; the benchmarks are built
#     build/asan     address + undefined-behaviour sanitizers (-O1): unit and end-to-end tests
#     build/tsan     thread sanitizer: only the tests of threads (player, wave output)
#     build/fuzz     clang + libFuzzer: a one-minute run of each fuzz target, side by side
#     build/aarch64  the engines, the tools and their unit tests cross-built for aarch64 and
#                    run under qemu-user; the tools' output compared with the native build's
#   bash scripts/test.sh quick    the day-to-day loop: the Release tree's unit and e2e tests
set -euo pipefail
cd "$(dirname "$0")/.."
tier=${1:-full}
case "$tier" in
  full | quick) ;;
  *) echo "usage: $0 [quick]" >&2; exit 2 ;;
esac
bash scripts/setup.sh test
source scripts/display.sh

jobs=$(nproc)
configure() {  # <dir> <target> <cmake options...>
  local dir=$1 target=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DORVENNE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" --target "$target"
}
run_tests() {  # <dir> <ctest options...>
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure --no-tests=error "$@")
}
step() { echo "== $(date +%T) $*"; }

release_tree() {  # [bench ON|OFF]
  step "build/release"
  configure build/release all -DCMAKE_BUILD_TYPE=Release -DORVENNE_TESTS=ON -DORVENNE_TEST_LABELS= \
    -DORVENNE_BENCH="$1"
}

step "setup"
start_display openbox
if [[ $tier == quick ]]; then
  release_tree OFF
  run_tests build/release -j"$jobs" -L unit
  run_tests build/release -L e2e
  echo "All quick tests passed."
  exit 0
fi

release_tree ON
run_tests build/release -j"$jobs" -L unit
run_tests build/release -L e2e
run_tests build/release -L install  # cmake --install into a scratch DESTDIR, and what lands there
run_tests build/release -L sound    # through sound servers of its own, idle and busy

step "build/asan"
configure build/asan all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DORVENNE_SANITIZE=address -DORVENNE_TEST_LABELS='unit|e2e'
run_tests build/asan -j"$jobs" -L unit
run_tests build/asan -L e2e

step "build/tsan"
configure build/tsan orvenne_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DORVENNE_SANITIZE=thread -DORVENNE_TEST_LABELS=threads
run_tests build/tsan -j"$jobs" -L threads

step "build/fuzz, build/aarch64"
CC=clang CXX=clang++ configure build/fuzz orvenne_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVENNE_FUZZ=ON -DORVENNE_TESTS=OFF
# The fuzz targets run side by side for a fixed minute each; the aarch64 tree builds meanwhile.
mkdir -p build
(configure build/aarch64 orvenne_tests -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DORVENNE_DESKTOP=OFF \
  -DCMAKE_BUILD_TYPE=Release -DORVENNE_TESTS=ON) > build/aarch64-build.log 2>&1 &
cross_build=$!
run_tests build/fuzz -j8 -L fuzz
if ! wait "$cross_build"; then
  cat build/aarch64-build.log
  exit 1
fi

step "build/aarch64"
# Tests of threads wait on real time, which qemu slows past their limits: they run natively
# and under ThreadSanitizer above.
run_tests build/aarch64 -j"$jobs" -L unit -LE threads
bash tests/cross/tools_match.sh build/release build/aarch64 qemu-aarch64 -L /usr/aarch64-linux-gnu

step "done"
echo "All tests passed."
