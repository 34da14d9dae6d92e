# Minimal Debian roots of a given release, made once with debootstrap from the archives this
# machine's apt uses and kept as a tar file in the root cache, with every package apt fetched
# for them. Sourced (with `set -euo pipefail`) by the clean-root test and the release build.
#
#   debian_root_cache        the cache: CORRIMONT_ROOT_CACHE, default /var/cache/corrimont
#   debian_root_lock         takes the cache's lock (one run at a time adds to it);
#   debian_root_unlock       gives it back
#   debian_root_unpack S D   a fresh minimal root of release S (bookworm, trixie...) in D
#   debian_root_mount D      /proc, /dev and the cache of fetched packages into the root D
#   ROOT=D in_root CMD...    runs CMD in the root D with a clean environment; NET=PID enters
#                            that process's network namespace first
#
# Mounts are the caller's to undo; a caller runs in a mount namespace of its own so that
# they go with it.

debian_root_cache=${CORRIMONT_ROOT_CACHE:-/var/cache/corrimont}

# The archives this machine's apt uses for its own release, named for release $1 (its
# updates and security suites included), as "URI SUITE" lines.
debian_sources() {
    local suite=$1 own
    own=$(. /etc/os-release && echo "$VERSION_CODENAME")
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(ORIGIN)' 'Created-By: Packages' |
        awk -v own="$own" -v s="$suite" '$3 == "Debian" && ($2 == own || index($2, own "-") == 1) {
            print $1, s substr($2, length(own) + 1) }' |
        sort -u
}

debian_root_lock() {
    # Root's alone, a cache made before included: the kept roots' world-writable /tmp and
    # /var/tmp lie in it, where another user could leave links for the runs that use them.
    mkdir -p "$debian_root_cache/archives/partial"
    chmod 0700 "$debian_root_cache"
    exec 9>"$debian_root_cache/lock"
    flock -w 1200 9 || {
        echo "another run held $debian_root_cache/lock for 20 minutes" >&2
        return 1
    }
}

debian_root_unlock() { flock -u 9; }

debian_root_mount() {
    local into=$1
    mount -t proc proc "$into/proc"
    mount --rbind /dev "$into/dev"
    mount --bind "$debian_root_cache/archives" "$into/var/cache/apt/archives"
}

debian_root_umount() {
    umount -l "$1/proc" "$1/dev" "$1/var/cache/apt/archives"
}

in_root() {
    local enter=()
    [ -z "${NET:-}" ] || enter=(nsenter --net="/proc/$NET/ns/net")
    "${enter[@]}" chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"
}

# Makes the cached minimal root of release $1 in $1-minbase.tar; the caller holds the lock.
debian_root_make() {
    local suite=$1 fresh mirror log script
    fresh=$(mktemp -d /var/tmp/corrimont-debootstrap.XXXXXX)
    chmod 0755 "$fresh" # the root's "/", which every user of it must pass
    # In the root-only cache: any name beside $fresh in /var/tmp another user can take first.
    log=$debian_root_cache/$suite-debootstrap.log
    mirror=$(debian_sources "$suite" | awk -v s="$suite" '$2 == s { print $1; exit }')
    mirror=${mirror:-http://deb.debian.org/debian/}
    # A debootstrap older than the release has no script for it; a release still in testing
    # is made as sid is.
    script=()
    [ -e "/usr/share/debootstrap/scripts/$suite" ] || script=(/usr/share/debootstrap/scripts/sid)
    echo "debootstrap --variant=minbase $suite from $mirror, once: kept in $debian_root_cache"
    debootstrap --variant=minbase --cache-dir="$debian_root_cache/archives" "$suite" "$fresh" \
        "$mirror" "${script[@]}" >"$log" 2>&1 || {
        tail -n 30 "$log"
        rm -rf --one-file-system "$fresh" "$log"
        return 1
    }
    debian_sources "$suite" | while read -r uri release; do
        echo "deb $uri $release main"
    done >"$fresh/etc/apt/sources.list"
    # The Acquire settings that reach the archives (a proxy; the validity dates of a pinned
    # snapshot).
    apt-config dump Acquire | grep -E '^Acquire::(https?::Proxy|Check-Valid-Until|Check-Date) ' \
        >"$fresh/etc/apt/apt.conf.d/50build-machine" || true
    cp /etc/hosts "$fresh/etc/hosts"
    debian_root_mount "$fresh"
    ROOT=$fresh in_root apt-get update -qq
    debian_root_umount "$fresh"
    tar -C "$fresh" -cf "$debian_root_cache/$suite-minbase.tar.new" .
    mv "$debian_root_cache/$suite-minbase.tar.new" "$debian_root_cache/$suite-minbase.tar"
    rm -rf --one-file-system "$fresh" "$log"
}

# A fresh copy of the cached minimal root of release $1 in the empty folder $2, made first
# when the cache has none; the caller holds the lock.
debian_root_unpack() {
    local suite=$1 into=$2
    [ -f "$debian_root_cache/$suite-minbase.tar" ] || debian_root_make "$suite" || {
        echo "debootstrap of $suite failed" >&2
        return 1
    }
    tar -C "$into" -xf "$debian_root_cache/$suite-minbase.tar"
    chmod 0755 "$into"
    cp /etc/resolv.conf "$into/etc/resolv.conf" 2>/dev/null || true
    cp /etc/hosts "$into/etc/hosts"
}
