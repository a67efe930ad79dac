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
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "no X display" >&2; exit 1; }
# The display libraries keep some allocations until the process ends.
DISPLAY=:$(cat "$work/display") ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    SDL_AUDIODRIVER=dummy timeout 60 "$retrace" --no-sound "$@"
echo "$?"
