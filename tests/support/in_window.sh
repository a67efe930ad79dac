#!/usr/bin/env bash
# Runs the program in its window on a virtual X display, without sound, and prints its exit code.
#   in_window.sh RETRACE [ARGUMENT]...
# Exits 77 when Xvfb is missing; the program is stopped after a minute.
set -u
retrace=${1:?retrace}
shift
command -v Xvfb >/dev/null || exit 77
work=$(mktemp -d)
trap 'kill "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/virtual_display.sh"
start_virtual_display "$work"
# The display libraries keep some allocations until the process ends.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    SDL_AUDIODRIVER=dummy timeout 60 "$retrace" --no-sound "$@"
echo "$?"
