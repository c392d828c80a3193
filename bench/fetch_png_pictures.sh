#!/usr/bin/env bash
# Fetches the PNG benchmark's real pictures from Debian's packages into <dir>: apt-get
# download, then dpkg -x into a scratch directory. Nothing is installed and nothing is
# committed. Does nothing when every picture is there; a package that cannot be fetched is
# reported and its pictures are skipped by the benchmark.
set -euo pipefail
mkdir -p "$1"
dir=$(cd "$1" && pwd)
# package|path inside the package|name in <dir>
pictures=(
  "desktop-base|usr/share/desktop-base/emerald-theme/grub/grub-16x9.png|wallpaper-emerald-1920x1080-rgb.png"
  "desktop-base|usr/share/plymouth/themes/homeworld/plymouth_background_homeworld.png|wallpaper-homeworld-1920x1539-rgb.png"
  "desktop-base|usr/share/plymouth/themes/lines/background.png|wallpaper-lines-1920x1200-palette.png"
  "desktop-base|usr/share/plymouth/themes/spacefun/background.png|wallpaper-spacefun-2048x1542-palette.png"
  "desktop-base|usr/share/plymouth/themes/emerald/logo+emerald.png|logo-emerald-1689x1800-rgba.png"
  "adwaita-icon-theme|usr/share/icons/Adwaita/512x512/devices/drive-harddisk.png|icon-harddisk-512-rgba.png"
  "adwaita-icon-theme|usr/share/icons/Adwaita/256x256/mimetypes/x-package-repository.png|icon-repository-256-rgba.png"
  "python3-skimage|usr/lib/python3/dist-packages/skimage/data/astronaut.png|photo-astronaut-512-rgb.png"
  "python3-skimage|usr/lib/python3/dist-packages/skimage/data/motorcycle_left.png|photo-motorcycle-741x500-rgb.png"
  "python3-skimage|usr/lib/python3/dist-packages/skimage/data/camera.png|photo-camera-512-grey.png"
  "python3-skimage|usr/lib/python3/dist-packages/skimage/data/chessboard_RGB.png|chessboard-200-rgb16.png"
  "libpng-dev|usr/share/doc/libpng-dev/examples/pngtest.png|pngtest-91x69-rgba-interlaced.png"
)
packages=()
for entry in "${pictures[@]}"; do
  IFS='|' read -r package _ name <<<"$entry"
  [[ -s "$dir/$name" ]] || packages+=("$package")
done
[[ ${#packages[@]} -eq 0 ]] && exit 0

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if apt-get download "$package" >/dev/null 2>&1; then
    dpkg -x "$package"_*.deb unpacked
  else
    echo "fetch_png_pictures: apt-get download $package failed; its pictures are skipped" >&2
  fi
done
for entry in "${pictures[@]}"; do
  IFS='|' read -r _ path name <<<"$entry"
  [[ -s "unpacked/$path" ]] && cp "unpacked/$path" "$dir/$name"
done
exit 0
