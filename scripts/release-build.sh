#!/usr/bin/env bash
# Builds the project, runs its tests and makes its Debian package inside a root of another
# Debian release, so that the package is made for that release: its libraries, its
# dpkg-shlibdeps, its lintian and a bare root of it for the clean-root test.
#
#   bash scripts/release-build.sh [--desktops] [RELEASE] [CTEST ARGUMENTS...]
#
# RELEASE is a codename, trixie (Debian 13) by default, or forky (Debian testing). The sources
# are seen read-only; the build goes to build-RELEASE/ beside them and the package to
# build-RELEASE/corrimont_VERSION~debN_amd64.deb (~debN~testing for testing). The root is
# made once from the archives this machine's apt uses, with the release's build and test
# packages, and kept in CORRIMONT_ROOT_CACHE (default /var/cache/corrimont) as
# RELEASE-build/, with a compiler cache beside it; each run sees it read-only, with
# throwaway folders to write in. The CTest arguments go to the test run (the heavy desktops
# are left out). With --desktops, the root gets the release's desktops too (GNOME Shell with
# its AppIndicator extension, Plasma, Xfce's and LXQt's panels) and the run is the desktop
# tests, the heavy ones included
# (X11_PANEL_LOGS, a folder under build-RELEASE/tests/desktop/shots/, keeps the desktops'
# logs, as in tests/support/with-x11-panel.sh). As root only.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
desktops=
if [ "${1:-}" = --desktops ]; then
    desktops=--desktops
    shift
fi
suite=${1:-trixie}
shift || true
build=$src/build-$suite
# 77: a skip for CTest.
[ "$(id -u)" = 0 ] || {
    echo "SKIP: needs root (debootstrap, chroot, mounts)" >&2
    exit 77
}
for tool in debootstrap unshare chroot flock; do
    command -v "$tool" >/dev/null || {
        echo "SKIP: $tool is not installed (scripts/setup.sh installs it)" >&2
        exit 77
    }
done
# Every mount made here belongs to a mount namespace of this run and goes with it.
if [ -z "${CORRIMONT_RELEASE_BUILD_NS:-}" ]; then
    CORRIMONT_RELEASE_BUILD_NS=1 exec unshare --mount --propagation private -- \
        bash "$0" $desktops "$suite" "$@"
fi
. tests/support/debian-root.sh

# The tests' XEmbed tray: trayer up to Debian 13, gone after it; stalonetray serves there.
xembed_tray=stalonetray
case $suite in bookworm | trixie) xembed_tray=trayer ;; esac
# What the build, the package and the tests need there, as scripts/setup.sh installs it on
# this machine, under the release's own names (distro-info-data: a testing release's number,
# for the package's version).
packages=(
    build-essential cmake ninja-build pkg-config ccache
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libcurl4-openssl-dev curl zlib1g-dev libisal-dev
    libplist-dev libicu-dev libxml2-dev libglib2.0-dev libglib2.0-bin dbus gvfs gvfs-daemons
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-tools-dev libqt6opengl6-dev libxcb1-dev
    xvfb xauth "$xembed_tray" x11-apps x11-utils xdotool xcompmgr imagemagick dbus-x11
    sway waybar grim xwayland python3-dbus qt6-wayland
    at-spi2-core python3-pyatspi
    python3 iproute2 util-linux procps
    debootstrap lintian dpkg-dev fakeroot file distro-info-data
)
ctest_filter=(--label-exclude "heavy-desktop|release-build|debian-testing")
if [ -n "$desktops" ]; then
    packages+=(
        xfce4-panel xfconf xfwm4 lxqt-panel gnome-shell gnome-shell-extension-appindicator
        plasma-workspace plasma-desktop kwin-x11 kwin-wayland kded6
        xfce4-notifyd gjs gsettings-desktop-schemas desktop-file-utils
        orca speech-dispatcher mousepad xfce4-appfinder
    )
    ctest_filter=(--label-exclude "release-build|debian-testing" -R "^(desktop_|balloon_on_)")
    # GNOME 50 on, nested: the shell's development viewer, which needs PipeWire.
    case $suite in bookworm | trixie) ;; *) packages+=(mutter-dev-bin pipewire wireplumber) ;; esac
fi
base=$debian_root_cache/$suite-build
stamp=$base/etc/corrimont-build-packages
step() { echo "== $* (at ${SECONDS}s)"; }

# The root with its packages, made or brought up to date (a package it lacks, or a week
# since the last update) under the cache's lock. The stamp lists what it was given.
debian_root_lock
lacking=$(comm -23 <(printf '%s\n' "${packages[@]}" | sort -u) <(sort -u "$stamp" 2>/dev/null))
if [ -n "$lacking" ] || [ -n "$(find "$stamp" -mtime +7)" ]; then
    if [ ! -d "$base" ]; then
        step "the $suite root, once"
        mkdir "$base.new"
        debian_root_unpack "$suite" "$base.new"
        mv "$base.new" "$base"
    fi
    step "the $suite root's packages"
    ROOT=$base
    debian_root_mount "$base"
    in_root apt-get update -qq
    in_root apt-get install -y -q --no-install-recommends -o Dpkg::Options::=--force-unsafe-io \
        "${packages[@]}" >"$base.apt.log" 2>&1 || {
        tail -n 40 "$base.apt.log"
        exit 1
    }
    in_root apt-get upgrade -y -q -o Dpkg::Options::=--force-unsafe-io >>"$base.apt.log" 2>&1
    grep -E '^(Need to get|After this operation)' "$base.apt.log" || true
    debian_root_umount "$base"
    printf '%s\n' "${packages[@]}" | sort -u - "$stamp" 2>/dev/null >"$stamp.new" ||
        printf '%s\n' "${packages[@]}" >"$stamp.new"
    mv "$stamp.new" "$stamp"
fi
debian_root_unlock

# The kept root, read-only, with a tmpfs wherever the run writes outside its build: what it
# writes goes with it. /root and /run hold a copy of what is there; the folders every user
# may write (/tmp, /var/tmp, /run/lock) start empty, as after a boot. Not an overlay: the test
# sandbox lays one over "/", a sandbox within a sandbox another over that, and the kernel
# stacks two at most.
# The mount points of the sources, the build and the cache are made in the kept root once.
mkdir -p "$build" "$base$src" "$base$debian_root_cache"
layer=$(mktemp -d /var/tmp/corrimont-release.XXXXXX)
trap 'umount -R -l "$layer" 2>/dev/null || true; rmdir "$layer"' EXIT
mount --bind "$base" "$layer"
mount -o remount,bind,ro "$layer"
ROOT=$layer
for dir in root run; do
    mount -t tmpfs -o mode="$(stat -c %a "$base/$dir")" "$dir" "$ROOT/$dir"
    cp -a "$base/$dir/." "$ROOT/$dir/"
done
mkdir -p "$ROOT/run/lock"
for dir in tmp var/tmp run/lock; do
    mount -t tmpfs -o mode=1777 "$dir" "$ROOT/$dir"
done
mount -t proc proc "$ROOT/proc"
mount --rbind /dev "$ROOT/dev"
mount --rbind /sys "$ROOT/sys"
# The sources read-only, the build beside them, both where they are here; the root cache
# for the clean-root test and the compiler cache.
mount --bind "$src" "$ROOT$src"
mount -o remount,bind,ro "$ROOT$src"
mount --bind "$build" "$ROOT$build"
mount --bind "$debian_root_cache" "$ROOT$debian_root_cache"

in_build() {
    in_root env HOME=/root CORRIMONT_ROOT_CACHE="$debian_root_cache" \
        CCACHE_DIR="$debian_root_cache/ccache-$suite" CCACHE_MAXSIZE=2G \
        CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache \
        CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=true QT_QPA_PLATFORM=offscreen \
        ${X11_PANEL_LOGS:+X11_PANEL_LOGS="$X11_PANEL_LOGS"} bash -c 'cd "$1" && shift && exec "$@"' - "$src" "$@"
}

# The package first, from the programs and what they install alone: the tests' build is
# most of the work, and the package stands whatever they find.
step "configure, build the programs ($suite)"
in_build cmake --preset default -B "$build" >/dev/null
in_build cmake --build "$build" -j "$(nproc)" --target CorrimontMenulet Haulquill Plinthwise \
    osascript menulet_folder_icon packaging_papers
step "package"
in_build cpack --config "$build/CPackConfig.cmake" -B "$build" >"$build/cpack.log" 2>&1 ||
    { cat "$build/cpack.log"; exit 1; }
rm -rf "$build/_CPack_Packages"
ls "$build"/corrimont_*.deb
step "build the rest ($suite)"
in_build cmake --build "$build" -j "$(nproc)"
step "tests ($suite)"
status=0
in_build ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 300 \
    "${ctest_filter[@]}" "$@" || status=1
step "done"
exit $status
