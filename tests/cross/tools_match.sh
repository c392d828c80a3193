#!/usr/bin/env bash
# The tools of a cross build, run under qemu-user, give byte for byte what the native
# build's give: png2bmp on every PngSuite file (the bitmap, or the same failure status) and
# xm2wav on the program's music and the fuzz seed songs (one loop each).
#   bash tests/cross/tools_match.sh <native build dir> <cross build dir> <emulator...>
set -euo pipefail
native=$1 cross=$2
shift 2
emulator=("$@")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
compare() {  # <what> <tool> <input> <output suffix> [options...]
  local what=$1 tool=$2 input=$3 suffix=$4
  shift 4
  local status_native=0 status_cross=0
  "$native/tools/$tool" "$input" "$scratch/native$suffix" "$@" >/dev/null 2>&1 || status_native=$?
  "${emulator[@]}" "$cross/tools/$tool" "$input" "$scratch/cross$suffix" "$@" >/dev/null 2>&1 || status_cross=$?
  if [[ $status_native -ge 126 || $status_cross -ge 126 ]]; then
    echo "$what: the tool did not run (status $status_native natively, $status_cross cross-built)" >&2
    failures=$((failures + 1))
  elif [[ $status_native == 0 && ! -s $scratch/native$suffix ]]; then
    echo "$what: no output" >&2
    failures=$((failures + 1))
  elif [[ $status_native != "$status_cross" ]]; then
    echo "$what: status $status_native natively, $status_cross cross-built" >&2
    failures=$((failures + 1))
  elif [[ -e $scratch/native$suffix ]] && ! cmp -s "$scratch/native$suffix" "$scratch/cross$suffix"; then
    echo "$what: the outputs differ" >&2
    failures=$((failures + 1))
  fi
  rm -f "$scratch/native$suffix" "$scratch/cross$suffix"
}

pictures=0
for png in "$source_dir"/tests/png/pngsuite/*.png; do
  compare "png2bmp $(basename "$png")" png2bmp "$png" .bmp
  pictures=$((pictures + 1))
done
songs=0
for xm in "$source_dir"/res/music.xm "$source_dir"/tests/player/player_fuzz_seeds/*.xm; do
  compare "xm2wav $(basename "$xm")" xm2wav "$xm" .wav --loops 1
  songs=$((songs + 1))
done
if [[ $failures -gt 0 ]]; then
  echo "tools_match: $failures of $((pictures + songs)) runs differ" >&2
  exit 1
fi
echo "tools_match: $pictures pictures and $songs songs give the same bytes natively and cross-built"
