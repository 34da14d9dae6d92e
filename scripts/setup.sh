#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demo and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev curl zlib1g-dev libisal-dev
  libplist-dev libicu-dev libxml2-dev libglib2.0-dev libglib2.0-bin dbus gvfs gvfs-daemons
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-tools-dev libqt6opengl6-dev libxcb1-dev
  xvfb xauth trayer x11-apps x11-utils xdotool xcompmgr imagemagick dbus-x11
  sway waybar grim xwayland dbus python3-dbus qt6-wayland
  xfce4-panel xfconf xfwm4 lxqt-panel gnome-shell gnome-shell-extension-appindicator
  plasma-workspace plasma-desktop kwin-x11 kded5
  kwin-wayland plasma-workspace-wayland qtwayland5
  at-spi2-core python3-pyatspi
  python3 iproute2 util-linux procps
  clang libclang-rt-14-dev clang-format
  debootstrap lintian dpkg-dev fakeroot file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
