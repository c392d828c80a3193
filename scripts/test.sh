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
#                  the trees after Release build in the background, at the lowest priority
#                  (scripts/trees.sh names each tree's options)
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

source scripts/trees.sh
jobs=$(nproc)
run_tests() {  # <dir> <ctest options...>
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure --no-tests=error "$@")
}
step() { echo "== $(date +%T) $*"; }

release_tree() {  # [bench ON|OFF]
  step "build/release"
  build_tree release -DORVENNE_BENCH="$1"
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

# Runs a command at the lowest priority, in a session of its own: where the kernel groups
# processes by session (autogroup), a session whose tasks are merely idle-class still claims
# its full share and delays the wake-ups of every process in it; as a group at nice 19 of
# its own it only takes the CPU time that nothing else wants.
in_background() {  # <command...>
  setsid --wait bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null
    chrt --idle --pid 0 $$ 2>/dev/null || renice -n 19 -p $$ >/dev/null
    ionice -c 3 -p $$ 2>/dev/null
    exec "$@"' in_background "$@"
}

# The other trees build one after another in the background while the Release tree builds
# and its tests run (those mostly wait on Xvfb and on music played in real time).
builder=
build_other_trees() {
  rm -f build/{asan,tsan,fuzz,aarch64}.built
  in_background bash scripts/trees.sh asan tsan fuzz aarch64 &
  builder=$!  # the leader of the builds' session
}
stop_other_builds() {
  [[ -n $builder ]] && pkill -s "$builder" 2>/dev/null || true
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
# Through sound servers of its own, idle and busy: the tests stop the background builds while
# they load the machine themselves, and whatever they leave stopped goes on afterwards.
ORVENNE_TEST_BACKGROUND_SESSION=$builder run_tests build/release -L sound
pkill -CONT -s "$builder" 2>/dev/null || true

wait_for_tree asan
run_tests build/asan -j"$jobs" -L unit
run_tests build/asan -L e2e

wait_for_tree tsan
run_tests build/tsan -j"$jobs" -L threads

wait_for_tree fuzz
# The fuzz targets run side by side for a fixed minute each, at the aarch64 build's
# priority so that the two share the machine.
export -f run_tests
in_background bash -c 'run_tests build/fuzz -j8 -L fuzz'

wait_for_tree aarch64
# Tests of threads wait on real time, which qemu slows past their limits: they run natively
# and under ThreadSanitizer above.
run_tests build/aarch64 -j"$jobs" -L unit -LE threads
bash tests/cross/tools_match.sh build/release build/aarch64 qemu-aarch64 -L /usr/aarch64-linux-gnu

step "done"
echo "All tests passed."
