#!/usr/bin/env bash
# Runs one Windows test program under Wine for CTest:
#   wine-run.sh PREFIX PROGRAM [ARGS...]
# PREFIX is a private Wine prefix, created on first use (a fresh prefix takes a
# while to start; concurrent runs wait for the first one). Wine's own messages
# are switched off, and the carriage returns of the program's text-mode output
# are dropped so CTest and test discovery read plain lines. The exit status is
# the program's.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: wine-run.sh PREFIX PROGRAM [ARGS...]" >&2
    exit 2
fi
prefix=$1
shift

export WINEPREFIX=$prefix
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, and no window for the console programs.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

if [ ! -e "$prefix/.initialised" ]; then
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -e "$prefix/.initialised" ]; then
        if ! wineboot --init >"$prefix.init.log" 2>&1 || ! wineserver --wait; then
            echo "wine-run.sh: could not initialise the Wine prefix $prefix" \
                "(see $prefix.init.log)" >&2
            exit 1
        fi
        touch "$prefix/.initialised"
    fi
    exec 9>&-
fi

wine "$@" | tr -d '\r'
