#!/usr/bin/env bash
# Drives the window host as a person would: a virtual X display, the program in its window, keys
# typed into it (taps and a held key) with xdotool, --record writing what the host delivered.
#   window_record.sh RETRACE RECORD_FILE
# Prints the program's exit code; exits 77 when Xvfb or xdotool is missing.
set -u
retrace=${1:?retrace}
record=${2:?record file}
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
work=$(mktemp -d)
trap 'kill "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../support/virtual_display.sh"
start_virtual_display "$work"
# The display libraries keep some allocations until the process ends.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=dummy \
    "$retrace" --no-sound --record "$record" &
rpid=$!
window=$(timeout 60 xdotool search --sync --name Retrace | head -1)
[ -n "$window" ] || { echo "no window" >&2; kill "$rpid"; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || true
# Past the intro picture, the black screen and the editorial page; into the articles and the
# first one, scrolled with Down held; back out, Esc in the main menu, a key at the closing picture.
sleep 1.5; xdotool key Return
sleep 2.5; xdotool key Return
sleep 1.5; xdotool key Return
sleep 4; xdotool key Down
sleep 0.5; xdotool key Return
sleep 2; xdotool key Return
sleep 2; xdotool keydown Down; sleep 2; xdotool keyup Down
sleep 1; xdotool key Next
sleep 1.5; xdotool key Escape
sleep 2; xdotool key Escape
sleep 3; xdotool key Escape
sleep 4; xdotool key Return
( sleep 60; kill "$rpid" 2>/dev/null ) &
guard=$!
wait "$rpid"
code=$?
kill "$guard" 2>/dev/null
echo "$code"
