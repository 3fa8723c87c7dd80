#!/usr/bin/env bash
# Runs one Windows test program under Wine for CTest:
#   wine-run.sh PREFIX PROGRAM [ARGS...]
#   wine-run.sh PREFIX --init          only make the prefix ready
# PREFIX is a private Wine prefix, made ready on first use and again after Wine
# changes version (a fresh prefix takes a while; concurrent runs wait for the
# first one, and what Wine says while it sets up goes to PREFIX.init.log).
# Wine's own messages are switched off, and the carriage returns of the
# program's text-mode output are dropped so CTest and test discovery read plain
# lines. The program's output is passed on when it ends; the exit status is
# the program's.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: wine-run.sh PREFIX PROGRAM [ARGS...] | wine-run.sh PREFIX --init" >&2
    exit 2
fi
prefix=$1
shift
case "$prefix" in
/*) ;;
*) prefix=$PWD/$prefix ;;
esac

export WINEPREFIX=$prefix
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko installer prompts and no desktop integration; the programs
# are console programs and need no display.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
    echo "wine-run.sh: Wine is not installed (scripts/install-deps.sh --windows)" >&2
    exit 1
fi

stamp=$prefix/.ferrow-wine-version
version=$(wine --version)
if [ "$(cat "$stamp" 2>/dev/null)" != "$version" ]; then
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if [ "$(cat "$stamp" 2>/dev/null)" != "$version" ]; then
        if ! { wineboot --init && wineserver --wait; } >"$prefix.init.log" 2>&1 9>&-; then
            echo "wine-run.sh: could not set up the Wine prefix $prefix" \
                "(see $prefix.init.log)" >&2
            exit 1
        fi
        echo "$version" >"$stamp"
    fi
    exec 9>&-
fi

if [ "$1" = "--init" ]; then
    exit 0
fi

# Left to itself, Wine starts a server per program that ends with it, and
# every program pays for starting and stopping Wine's system processes (a
# serial run takes minutes). So the server is started here and kept a few
# seconds past its last program. The system processes inherit the output of
# the program that starts them, and CTest waits for every holder of a test's
# output: they are started by a program with no output of ours.
exec 9>"$prefix.lock"
flock 9
if wineserver -p5 </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
fi
exec 9>&-

# Now and then (a few runs in a thousand) Wine itself dies of SIGSEGV as a
# program ends: its signal handler runs on a thread it is tearing down. A
# program's own faults come back as Windows exception codes, never as that
# signal. Such a run is repeated, noted in PREFIX.reruns.log, and
# only the output of the run that counts is passed on.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
    status=0
    wine "$@" </dev/null >"$out" 2>"$err" || status=$?
    if [ "$status" != 139 ] || [ "$attempt" = 3 ]; then
        break
    fi
    echo "$(date -u +%FT%TZ) Wine died of SIGSEGV, run again: $*" >>"$prefix.reruns.log"
done
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
exit "$status"
