#!/usr/bin/env bash
# Installs the Debian packages a task needs, when they are missing.
#   bash scripts/setup.sh run    what building and running the program needs
#   bash scripts/setup.sh test   that, plus what the tests, fuzzers and benchmarks need
# As root it runs apt-get; otherwise it prints the apt-get line to run and fails.
set -euo pipefail

run_packages=(g++ cmake ninja-build pkg-config libx11-dev libxcursor-dev libxrender-dev libxrandr-dev libasound2-dev ccache)
test_packages=(libgtest-dev libbenchmark-dev libxmp-dev zlib1g-dev libpng-dev libspng-dev libstb-dev libdeflate-dev clang libclang-rt-14-dev
               xvfb openbox xdotool x11-utils imagemagick xcompmgr desktop-file-utils python3 python3-numpy python3-xlib
               pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
               pipewire pipewire-bin wireplumber pipewire-pulse dbus-daemon
               g++-aarch64-linux-gnu qemu-user libgtest-dev:arm64 zlib1g-dev:arm64)

case "${1:-run}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

# Installed: `name:arch` in that architecture; a plain name in the machine's own or as
# architecture-independent (with arm64 known too, dpkg lists each architecture's copy).
native_arch=$(dpkg --print-architecture)
installed() {
  local package=$1 name=${1%%:*} arch=${1#*:}
  [[ $package == *:* ]] || arch=$native_arch
  dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null |
    grep -Eq "^($arch|all) install ok installed$"
}

missing=()
for package in "${wanted[@]}"; do
  installed "$package" || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them as root, then run this command again:" >&2
  echo "  apt-get update && $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Packages of another architecture (`name:arm64`, for the cross build's tests) need it known.
for package in "${missing[@]}"; do
  if [[ $package == *:* ]] && ! dpkg --print-foreign-architectures | grep -qx "${package##*:}"; then
    dpkg --add-architecture "${package##*:}"
  fi
done
apt-get update -qq
$line
