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
#                  the trees after Release build in the background, at idle priority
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

# The other trees, by name: what each builds, with which options.
asan_tree() {
  configure build/asan all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DORVENNE_SANITIZE=address -DORVENNE_TEST_LABELS='unit|e2e'
}
tsan_tree() {
  configure build/tsan orvenne_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DORVENNE_SANITIZE=thread -DORVENNE_TEST_LABELS=threads
}
fuzz_tree() {
  CC=clang CXX=clang++ configure build/fuzz orvenne_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVENNE_FUZZ=ON \
    -DORVENNE_TESTS=OFF
}
aarch64_tree() {
  configure build/aarch64 orvenne_tests -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DORVENNE_DESKTOP=OFF \
    -DCMAKE_BUILD_TYPE=Release -DORVENNE_TESTS=ON
}

# Runs the rest of a command (or function) at idle priority: it takes only the CPU time that
# nothing else wants, so tests beside it keep the machine to themselves.
at_idle() {
  chrt --idle --pid 0 "$BASHPID" 2>/dev/null || renice -n 19 -p "$BASHPID" >/dev/null
  ionice -c 3 -p "$BASHPID" 2>/dev/null || true
  "$@"
}

# The other trees build one after another in the background while the Release tree builds
# and its tests run (those mostly wait on Xvfb and on music played in real time);
# build/<tree>.built holds each build's exit status, build/<tree>-build.log its output.
builder=
build_other_trees() {
  rm -f build/*.built
  set -m  # a process group of their own, which a failed run stops
  (
    for tree in asan tsan fuzz aarch64; do
      status=0
      (at_idle "${tree}_tree") >"build/$tree-build.log" 2>&1 || status=$?
      echo "$status" >"build/$tree.built"
      echo "== $(date +%T) build/$tree built, status $status" >>"build/$tree-build.log"
    done
  ) &
  builder=$!
  set +m
}
stop_other_builds() {
  [[ -n $builder ]] && kill -- -"$builder" 2>/dev/null || true
}
trap 'stop_other_builds; stop_display' EXIT
wait_for_tree() {  # <tree>
  until [[ -e build/$1.built ]]; do sleep 1; done
  if [[ $(<"build/$1.built") != 0 ]]; then
    cat "build/$1-build.log"
    echo "build/$1 failed" >&2
    exit 1
  fi
  step "build/$1 (built in the background: $(tail -n 1 "build/$1-build.log" | cut -d' ' -f2))"
}

# Started first, the other builds also take the cores the Release build leaves idle while it
# configures and links.
mkdir -p build
build_other_trees
release_tree ON
run_tests build/release -j"$jobs" -L unit
run_tests build/release -L e2e
run_tests build/release -L install  # cmake --install into a scratch DESTDIR, and what lands there
run_tests build/release -L sound    # through sound servers of its own, idle and busy

wait_for_tree asan
run_tests build/asan -j"$jobs" -L unit
run_tests build/asan -L e2e

wait_for_tree tsan
run_tests build/tsan -j"$jobs" -L threads

wait_for_tree fuzz
# The fuzz targets run side by side for a fixed minute each, sharing the machine with the
# aarch64 build.
(at_idle run_tests build/fuzz -j8 -L fuzz)

wait_for_tree aarch64
# Tests of threads wait on real time, which qemu slows past their limits: they run natively
# and under ThreadSanitizer above.
run_tests build/aarch64 -j"$jobs" -L unit -LE threads
bash tests/cross/tools_match.sh build/release build/aarch64 qemu-aarch64 -L /usr/aarch64-linux-gnu

step "done"
echo "All tests passed."
