#!/usr/bin/env bash
# Fetches the two XM modules of Debian's solarwolf package into <dir> for the player
# benchmark: apt-get download, then dpkg -x into a scratch directory. Nothing is installed
# and nothing is committed. Does nothing when both files are there; without the package
# archive at hand it says so and the benchmark skips the two modules.
set -euo pipefail
dir=$(realpath -m "$1")  # absolute: the copies below run from a scratch directory
files=(arg.xm aster2_sw.xm)
mkdir -p "$dir"
missing=0
for f in "${files[@]}"; do [[ -s "$dir/$f" ]] || missing=1; done
[[ $missing -eq 0 ]] && exit 0

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
if ! apt-get download solarwolf >/dev/null 2>&1; then
  echo "fetch_solarwolf: apt-get download solarwolf failed; the benchmark skips its modules" >&2
  exit 0
fi
dpkg -x solarwolf_*.deb unpacked
for f in "${files[@]}"; do
  cp "$(find unpacked -name "$f" | head -1)" "$dir/$f"
done
