#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages and npm. Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

need_root() { if [ "$(id -u)" -ne 0 ]; then echo sudo; fi; }
SUDO=$(need_root)

build_pkgs=(cmake g++ make pkg-config ninja-build
  qt6-base-dev qt6-base-private-dev qt6-declarative-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev libqt6webenginecore6-bin
  libbrotli-dev libcurl4-openssl-dev libidn2-dev libboost-json1.81-dev libsqlite3-dev libgtest-dev libbenchmark-dev
  python3 brotli xvfb xauth libxcb1-dev)
test_pkgs=(xvfb xauth dbus dbus-x11 openssl libnss3-tools python3-dbus python3-gi gir1.2-glib-2.0
  imagemagick x11-utils xdotool util-linux iproute2 ca-certificates clang libclang-rt-14-dev
  openbox curl libglib2.0-bin trayer desktop-file-utils clang-format-14 weston qt6-wayland)

tidy_pkgs=(clang-tidy-14)

want=("${build_pkgs[@]}")
case "${1:-}" in
  --test) want+=("${test_pkgs[@]}") ;;
  --tidy) want+=("${tidy_pkgs[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Persian font ships on npm; keep only its variable WOFF2 file.
if [ ! -f third_party/vazirmatn/node_modules/vazirmatn/package.json ]; then
  mkdir -p third_party/vazirmatn
  (cd third_party/vazirmatn && npm install --no-audit --no-fund --silent vazirmatn@33 >/dev/null)
fi
font_src="third_party/vazirmatn/node_modules/vazirmatn/fonts/webfonts/Vazirmatn[wght].woff2"
cmp -s "$font_src" dist/vazirmatn.woff2 2>/dev/null || cp "$font_src" dist/vazirmatn.woff2
