#!/usr/bin/env bash
# Sets up, builds (Release, in build/run) and runs the program on this machine's display.
# The program has a tree of its own, so the tests' trees never change what this builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVENNE_TESTS=OFF -DORVENNE_BENCH=OFF >/dev/null
cmake --build build/run --target orvenne
exec build/run/app/orvenne
