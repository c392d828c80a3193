#!/usr/bin/env bash
# Builds the benchmarks in the Release tree, fetches their inputs from Debian's packages
# into it, and runs them:
#   bash scripts/bench.sh [player|png] [benchmark options...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
which=${1:-all}
[[ $# -gt 0 ]] && shift
dir=build/release
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVENNE_BENCH=ON >/dev/null
cmake --build "$dir" --target player_bench png_bench
bash bench/fetch_solarwolf.sh "$dir/bench/modules"
bash bench/fetch_png_pictures.sh "$dir/bench/png_pictures"
case "$which" in
  player) "$dir/bench/player_bench" "$@" ;;
  png) "$dir/bench/png_bench" "$@" ;;
  all) "$dir/bench/player_bench" "$@"; "$dir/bench/png_bench" "$@" ;;
  *) echo "usage: $0 [player|png|all] [benchmark options...]" >&2; exit 2 ;;
esac
