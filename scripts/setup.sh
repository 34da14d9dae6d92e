#!/usr/bin/env bash
# Installs the Debian packages the build and the demo need (scripts/packages/demo.txt), and
# with --tests those the tests, benchmarks, fuzz targets and the Debian package add
# (scripts/packages/tests.txt). Safe to run again: what is already there is skipped.
#
#   scripts/setup.sh [--tests]
set -euo pipefail
lists=$(dirname "$0")/packages

files=("$lists/demo.txt")
case ${1:-} in
"") ;;
--tests) files+=("$lists/tests.txt") ;;
*)
    echo "usage: $0 [--tests]" >&2
    exit 2
    ;;
esac

# One package a line; "#" starts a comment.
mapfile -t packages < <(sed 's/#.*//' "${files[@]}" | tr -s ' \t' '\n' | grep -v '^$')

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
