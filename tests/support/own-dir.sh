# shellcheck shell=bash
# own_dir DIR: DIR as a folder of this user's alone, for what a root-run script keeps under a
# shared /tmp or /var/tmp under a fixed name (a lock taken by every run, files kept between
# runs). Made with mode 0700 when missing; when it is already there, refused (a line on
# stderr, status 1) unless it is a folder of this user's, not a link, and then made 0700:
# anyone may make such a name first, as a link or a folder of theirs, to have the run write
# where they choose. In a sticky folder nobody else can then swap the entry. Sourced.
own_dir() {
    local dir=$1 owner
    mkdir -m 0700 -- "$dir" 2>/dev/null && return 0
    if [[ -L $dir || ! -d $dir ]]; then
        echo "$dir is not a folder of its own (a link or a file): refused" >&2
        return 1
    fi
    owner=$(stat -c %u -- "$dir") || return 1
    if [[ $owner != "$EUID" ]]; then
        echo "$dir belongs to uid $owner, not to this user ($EUID): refused" >&2
        return 1
    fi
    chmod 0700 -- "$dir"
}
