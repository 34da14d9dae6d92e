#!/usr/bin/env bash
# The root-run scripts against names another user takes first in /tmp and /var/tmp: a link
# where a script writes under a fixed name, or beside the temporary folder it has just made,
# and a folder of that user's under the name of the scripts' own. Whatever such a link points
# at stays as it was. Run as root in the test sandbox, whose /tmp, /var/tmp, /root and users
# go with it (tests/support/CMakeLists.txt).
set -uo pipefail
support=$(dirname "$(realpath "$0")")
export PATH=$PATH:/usr/sbin:/sbin
unset TMPDIR
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

user=planter
id -u "$user" >/dev/null 2>&1 || useradd --no-create-home --shell /bin/sh "$user" || exit 1
as_planter() { setpriv --reuid="$user" --regid="$user" --clear-groups "$@"; }

# Root's own file and folder, which the links point at.
victim=/root/planted-victim
victim_dir=/root/planted-victim-dir
mkdir -m 0700 "$victim_dir"
reset_victim() { printf 'root only\n' >"$victim" && chmod 600 "$victim"; }
untouched() {
    [ "$(cat "$victim")" = "root only" ] || fail "$1: $victim was written through the link"
    [ -z "$(ls -A "$victim_dir")" ] || fail "$1: $victim_dir got $(ls -A "$victim_dir")"
    reset_victim
}
reset_victim
work=$(mktemp -d)
chmod 0755 "$work"

echo "== debootstrap's log, while another user watches /var/tmp"
# apt-get, asked for the archives once the fresh root's folder is made, stands for that user:
# a link beside each such folder, under the name the log took there. debootstrap fails with
# some output, as it does without a network.
cache=$work/cache
mkdir -m 0755 "$cache"
mkdir -m 0755 "$work/bin"
printf '%s\n' '#!/bin/sh' 'for dir in /var/tmp/corrimont-debootstrap.*; do' \
    "    [ -d \"\$dir\" ] && setpriv --reuid=$user --regid=$user --clear-groups ln -s $victim \"\$dir.log\" &&" \
    "        echo \"\$dir.log\" >>$work/planted" 'done' 'exit 0' >"$work/bin/apt-get"
printf '%s\n' '#!/bin/sh' 'echo "E: no network"' 'exit 1' >"$work/bin/debootstrap"
chmod 0755 "$work/bin/apt-get" "$work/bin/debootstrap"
(
    export PATH=$work/bin:$PATH CORRIMONT_ROOT_CACHE=$cache
    set -euo pipefail
    . "$support/debian-root.sh"
    debian_root_lock
    ! debian_root_make bookworm >/dev/null
) || fail "the stubbed debootstrap run did not fail as it should"
[ -s "$work/planted" ] ||
    fail "the other user's stand-in planted nothing: the case proves nothing"
untouched "debian_root_make"
[ "$(stat -c %a "$cache")" = 700 ] || fail "the root cache is left mode $(stat -c %a "$cache")"

# The X display harness, where it can run.
tray=$support/with-tray-display.sh
own=/tmp/corrimont-tests-$EUID
if command -v Xvfb trayer xwininfo >/dev/null; then
    echo "== the X display harness's lock, once under a fixed name in /tmp"
    as_planter ln -s "$victim" /tmp/.with-tray-display.lock
    "$tray" -- true || fail "with-tray-display.sh failed with the old lock name taken"
    untouched "with-tray-display.sh, old lock name"
    [ "$(stat -c '%a %u' "$own")" = "700 $EUID" ] ||
        fail "$own is $(stat -c '%a %u' "$own"), not root's alone"

    echo "== the harness's own folder taken first: a link, another user's folder"
    for taken in link folder; do
        rm -rf "$own"
        if [ $taken = link ]; then
            as_planter ln -s "$victim_dir" "$own"
        else
            as_planter mkdir -m 0777 "$own"
            as_planter ln -s "$victim" "$own/xvfb-start.lock"
        fi
        if "$tray" -- true 2>"$work/err"; then
            fail "with-tray-display.sh ran with $own another user's $taken"
        else
            grep -q refused "$work/err" || fail "no word of the refusal: $(cat "$work/err")"
        fi
        untouched "with-tray-display.sh, its folder another user's $taken"
    done
    rm -rf "$own"
else
    echo "SKIP: the X display harness cannot run here (Xvfb, trayer, xwininfo)"
    ((failures)) || exit 77
fi
((failures == 0)) && echo PASS
