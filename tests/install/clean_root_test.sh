#!/usr/bin/env bash
# The Debian package on a clean machine of the release it is made for (the release this
# build runs on: Debian 12 here, Debian 13 in the release build's root): made from this
# build, checked by lintian, installed with apt into a minimal root of that release (its
# dependencies from the archive, nothing of this machine's), its programs run there as a
# user would run them, then removed.
#
#   clean_root_test.sh SOURCE_DIR BUILD_DIR
#
# The minimal root is made once with debootstrap and kept, with the packages apt fetched
# for it, in CORRIMONT_ROOT_CACHE (default /var/cache/corrimont), outside any checkout;
# every run unpacks a fresh copy (tests/support/debian-root.sh). Exits 77 (skipped) when
# not root or a tool is missing.
set -euo pipefail

skip() {
    echo "SKIP: $*"
    exit 77
}
[ "$(id -u)" = 0 ] || skip "needs root (debootstrap, chroot, mounts, namespaces)"
for tool in debootstrap lintian cpack dpkg-deb dpkg-shlibdeps readelf unshare nsenter chroot flock ip \
    python3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh --tests installs it)"
done
# Every mount made here belongs to a mount namespace of this run and goes with it.
if [ -z "${CORRIMONT_CLEAN_ROOT_NS:-}" ]; then
    CORRIMONT_CLEAN_ROOT_NS=1 exec unshare --mount --propagation private -- bash "$0" "$@"
fi

src=$(realpath "$1")
build=$(realpath "$2")
# shellcheck source=../support/debian-root.sh
. "$src/tests/support/debian-root.sh"
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
package=corrimont
user=alice

bundle=/Applications/SkelvanePlus.app
agent_bundle=$bundle/Contents/Resources/CorrimontMenulet.app
agent=$agent_bundle/Contents/MacOS/CorrimontMenulet
haulquill=$bundle/Contents/MacOS/Haulquill
plinthwise=$bundle/Contents/MacOS/Plinthwise
script_runner=/usr/bin/osascript
nookdir=/Users/Shared/Skelvane
# Every file the package may hold: the programs and what they load, and Debian's papers.
# Nothing that only the tests or the demo use.
expected_files="\
$haulquill
$plinthwise
$agent
$agent_bundle/Contents/Resources/KRVT_mac_icons2.png
$agent_bundle/Contents/Resources/MainMenu.ui
$agent_bundle/Contents/Resources/corrimont.icns
$agent_bundle/Contents/Resources/corrimont.png
$agent_bundle/Contents/Resources/icons/hicolor/index.theme
$script_runner
/usr/share/applications/org.corrimont.CorrimontMenulet.desktop
/usr/share/dbus-1/services/org.corrimont.CorrimontMenulet.service
/usr/share/doc/$package/changelog.gz
/usr/share/doc/$package/copyright
/usr/share/lintian/overrides/$package
/usr/share/man/man1/osascript.1.gz"
# The product's icon at each size: in the agent's bundle and in the system's theme.
for size in 16 22 24 32 48 64 128 256; do
    for icons in $agent_bundle/Contents/Resources/icons /usr/share/icons; do
        expected_files+="
$icons/hicolor/${size}x$size/apps/org.corrimont.CorrimontMenulet.png"
    done
done

step() { echo "== $* (at ${SECONDS}s)"; }
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d /var/tmp/corrimont-clean-root.XXXXXX)
root=$work/root
ROOT=$root # where in_root runs
# Each background job gets a process group of its own (a job runs as a subshell, nsenter,
# chroot and the program), so that stopping a job stops everything it started.
set -m
pids=()
stop() { kill -- "-$1" 2>/dev/null || true; }
cleanup() {
    for pid in "${pids[@]}"; do stop "$pid"; done
    wait 2>/dev/null || true
    for dir in "$work"/*/; do
        findmnt -rn -o TARGET | grep -F "${dir%/}/" | sort -r | xargs -r umount -l || true
    done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

# The same as the user, with the variables a login would set.
as_user() {
    in_root setpriv --reuid="$user" --regid="$user" --init-groups \
        env HOME=/home/$user USER=$user LOGNAME=$user "$@"
}

# ---------------------------------------------------------------------------------------
step "package"
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack could not make the package"; }
deb=$(ls "$work"/pkg/${package}_*.deb)
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends

held=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\.||' | sort)
if [ "$held" != "$(sort <<<"$expected_files")" ]; then
    diff <(sort <<<"$expected_files") <(echo "$held") || true
    fail "the package holds other files than the programs and their papers (< expected, > held)"
fi

# lintian takes a while; it runs beside the clean root's install and is waited for at the
# end. Warnings fail too: each is mended, or overridden in the package with its reason.
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 &
lintian_pid=$!
pids+=($lintian_pid)

# ---------------------------------------------------------------------------------------
# One run at a time makes the cached root and adds to the cache of fetched packages.
debian_root_lock || fail "no lock on the root cache"

step "clean root ($suite)"
mkdir "$root"
debian_root_unpack "$suite" "$root" || fail "no minimal $suite root"
debian_root_mount "$root"

step "apt-get install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get update -qq
# The root is thrown away after the run: dpkg need not sync every file it unpacks.
in_root apt-get install -y -q --no-install-recommends -o Dpkg::Options::=--force-unsafe-io \
    "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "apt-get install failed"; }
grep -E '^(Need to get|After this operation)' "$work/install.log" || true
umount -l "$root/var/cache/apt/archives"
debian_root_unlock

in_root dpkg -L "$package" >"$work/owned"
# A library missing from the package's dependencies shows here with the loader's words:
# the program is started only when ldd has found that the loader will refuse it.
for program in "$agent" "$haulquill" "$plinthwise" "$script_runner"; do
    missing=$(in_root ldd "$program" 2>&1 | grep 'not found' || true)
    [ -z "$missing" ] ||
        fail "$program cannot be loaded in the clean root:
$missing
$(in_root "$program" </dev/null 2>&1 | head -n 3)"
done

# Debian's hardening (cmake/Hardening.cmake), read from the installed programs: each is
# position-independent, with full RELRO (relocations read-only once bound, all at start)
# and the stack protector; fortified libc calls show in the programs taken together (one
# whose every such call was proven in bounds when compiled has none of its own).
fortified=
for program in "$agent" "$haulquill" "$plinthwise" "$script_runner"; do
    dynamic=$(readelf -dW "$root$program")
    symbols=$(readelf --dyn-syms -W "$root$program")
    lacks=()
    grep -q 'Flags:.*PIE' <<<"$dynamic" || lacks+=(PIE)
    readelf -lW "$root$program" | grep -q GNU_RELRO || lacks+=(RELRO)
    grep -qE '\(BIND_NOW\)|Flags:.* NOW' <<<"$dynamic" || lacks+=(BIND_NOW)
    grep -q ' __stack_chk_fail' <<<"$symbols" || lacks+=("stack protector")
    ((${#lacks[@]} == 0)) || fail "$program is built without: ${lacks[*]}"
    ! grep -qE ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || fortified=1
done
[ -n "$fortified" ] || fail "no program calls a fortified libc function: no _FORTIFY_SOURCE"
echo "hardened: PIE, full RELRO, stack protector, fortified calls"

# ---------------------------------------------------------------------------------------
# The programs at work, with a network of their own: loopback only, where the stand-ins of
# the outside product listen (they run outside the root; the root has no Python).
unshare --net sleep infinity &
pids+=($!)
net=$!
for _ in $(seq 50); do
    [ "$(readlink "/proc/$net/ns/net")" = "$(readlink /proc/self/ns/net)" ] || break
    sleep 0.1
done
[ "$(readlink "/proc/$net/ns/net")" != "$(readlink /proc/self/ns/net)" ] ||
    fail "no network namespace of its own"
nsenter --net="/proc/$net/ns/net" ip link set lo up
in_net() { nsenter --net="/proc/$net/ns/net" "$@"; }

in_root useradd --create-home --shell /bin/sh "$user"
mkdir -p "$root$nookdir"

step "agent (offscreen) with the local service on 127.0.0.1:9560"
printf 'display_message\tHello from the clean root\n' >"$work/events"
in_net python3 "$src/outside/local_service.py" --port 9560 --reply 1 \
    --events "$work/events" --log "$work/service.log" >"$work/service.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^listening on' "$work/service.out" && break; sleep 0.1; done
grep -q '^listening on' "$work/service.out" || fail "the local service stand-in did not start"
NET=$net as_user env QT_QPA_PLATFORM=offscreen "$agent" >"$work/agent.log" 2>&1 &
agent_pid=$!
pids+=($agent_pid)

step "Haulquill upload and download through the backup server stand-in"
mkdir -p "$work/storage"
in_net python3 "$src/outside/backup_server.py" --storage "$work/storage" --port 0 \
    --log "$work/server.log" >"$work/server.port" 2>"$work/server.err" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/server.port" ] && break; sleep 0.1; done
url=http://127.0.0.1:$(head -1 "$work/server.port")/form
head -c 300000 /dev/urandom >"$root/home/$user/photo.bin"
chown "$(stat -c %u:%g "$root/home/$user")" "$root/home/$user/photo.bin"
size=$(stat -c %s "$root/home/$user/photo.bin")
NET=$net as_user "$haulquill" K-1 PID-2 "$user" /home/$user/photo.bin /home/$user "clean root" \
    0 "$size" 0 "$url" upload >"$work/upload.out" 2>&1 || true
cmp -s "$root/home/$user/photo.bin" "$work/storage/photo.bin" ||
    { cat "$work/upload.out"; fail "the server did not get the uploaded bytes"; }
NET=$net as_user "$haulquill" K-1 PID-2 "$user" photo.bin /home/$user "clean root" \
    0 "$size" 0 "$url" getfile /home/$user/restored.bin >"$work/download.out" 2>&1 || true
cmp -s "$root/home/$user/photo.bin" "$root/home/$user/restored.bin" ||
    { cat "$work/download.out"; fail "the downloaded file differs from the uploaded one"; }
echo "uploaded and downloaded $size bytes"

step "CorrimontMenulet addplaces $nookdir as $user"
as_user "$agent" addplaces "$nookdir" >"$work/addplaces.log" 2>&1 ||
    { cat "$work/addplaces.log"; fail "addplaces failed"; }
bookmarks=$root/home/$user/.config/gtk-3.0/bookmarks
grep -qx "file://$nookdir" "$bookmarks" ||
    { cat "$work/addplaces.log" "$bookmarks"; fail "no bookmark of $nookdir"; }
cat "$bookmarks"

step "agent answers: event stream, and the splash command at its first timer tick (30 s)"
for _ in $(seq 450); do
    grep -q '^command gotoshow_splash' "$work/service.log" 2>/dev/null && break
    pgrep -g "$agent_pid" -x CorrimontMenule >/dev/null || break
    sleep 0.1
done
cat "$work/service.log" 2>/dev/null || true
if ! grep -q '^command gotoshow_splash' "$work/service.log" 2>/dev/null ||
    ! grep -q '^stream open' "$work/service.log"; then
    cat "$work/agent.log"
    fail "the agent did not keep its stream and send its console command"
fi
pgrep -g "$agent_pid" -x CorrimontMenule >/dev/null || { cat "$work/agent.log"; fail "the agent ended"; }
stop "$agent_pid"
wait "$agent_pid" 2>/dev/null || true
for _ in $(seq 50); do pgrep -g "$agent_pid" >/dev/null || break; sleep 0.1; done
! pgrep -g "$agent_pid" >/dev/null || fail "the agent did not stop"

# ---------------------------------------------------------------------------------------
for pid in "${pids[@]}"; do [ "$pid" = "$lintian_pid" ] || stop "$pid"; done

step "apt-get remove $package"
in_root apt-get remove -y -q -o Dpkg::Options::=--force-unsafe-io "$package" \
    >"$work/remove.log" 2>&1 ||
    { cat "$work/remove.log"; fail "apt-get remove failed"; }
left=()
while read -r path; do
    [ "$path" = /. ] && continue
    [ -e "$root$path" ] || [ -L "$root$path" ] || continue
    # Folders that other packages own stay.
    in_root dpkg -S "$path" >/dev/null 2>&1 || left+=("$path")
done <"$work/owned"
[ ! -e "$root/Applications" ] || left+=("/Applications: $(cd "$root" && find Applications | head)")
((${#left[@]} == 0)) || fail "left after removal: ${left[*]}"

step "lintian"
wait "$lintian_pid" || { cat "$work/lintian.log"; fail "lintian found errors or warnings"; }
grep -v '^running with root' "$work/lintian.log" || true

echo "PASS in ${SECONDS}s"
