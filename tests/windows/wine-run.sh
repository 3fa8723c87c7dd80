#!/usr/bin/env bash
# Runs one Windows test program under Wine for CTest:
#   wine-run.sh PREFIX PROGRAM [ARGS...]
#   wine-run.sh PREFIX --init          only make the prefix ready
# PREFIX is a private Wine prefix, made ready on first use and again after Wine
# changes version (a fresh prefix takes a while; concurrent runs wait for the
# first one, and what Wine says while it sets up goes to PREFIX.init.log).
# Wine's own messages are switched off, and the carriage returns of the
# program's text-mode output are dropped so CTest and test discovery read plain
# lines. The exit status is the program's.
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

stamp=$prefix/.ferrow-wine-version
version=$(wine --version)
if [ "$(cat "$stamp" 2>/dev/null)" != "$version" ]; then
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if [ "$(cat "$stamp" 2>/dev/null)" != "$version" ]; then
        if ! { wineboot --init && wineserver --wait; } >"$prefix.init.log" 2>&1; then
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
wine "$@" | tr -d '\r'
