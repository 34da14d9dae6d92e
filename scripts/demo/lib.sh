# shellcheck shell=bash
# The demo's shared helpers: how it prints (titles, notes, files, a program's lines) and
# how it checks. Sourced by scripts/demo.sh.

say() { printf '\n== %s\n' "$*"; }
note() { printf '    %s\n' "$*"; }
indent() { sed 's/^/    /'; }

# show_file TITLE FILE: a file's text, indented, under a title.
show_file() {
    printf '  %s:\n' "$1"
    if [ -e "$2" ]; then indent <"$2"; else note "(none)"; fi
}

# Shows a program's output lines with their carriage returns made visible as \r, and long
# runs of progress lines shortened to their first and last few.
show_lines() {
    sed 's/\r$/\\r/' | awk '
        /^progress:/ { p[++n] = $0; next }
        { flush(); print "    " $0 }
        END { flush() }
        function flush(  i) {
            for (i = 1; i <= n; i++)
                if (i <= 3 || i > n - 2) print "    " p[i];
                else if (i == 4) print "    ... (" n - 5 " more progress lines)";
            n = 0
        }'
}

# check WHAT COMMAND...: says whether COMMAND holds; a miss counts as a fault of the demo.
faults=0
check() {
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then
        printf '    ok: %s\n' "$what"
    else
        printf '    NOT SEEN: %s\n' "$what"
        faults=$((faults + 1))
    fi
}

# run_shown COMMAND...: runs it, shows its output indented and its exit status.
run_shown() {
    local rc=0 output
    output=$("$@" </dev/null 2>&1) || rc=$?
    [ -z "$output" ] || printf '%s\n' "$output" | indent
    note "exit status $rc"
}

# wait_until SECONDS COMMAND...: polls COMMAND every 0.2 s; false when time ran out.
wait_until() {
    local tries=$(($1 * 5))
    shift
    while ((tries-- > 0)); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}
