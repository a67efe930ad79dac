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
rpid=
trap 'kill $rpid "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../support/virtual_display.sh"
start_virtual_display "$work"
# The display libraries keep some allocations until the process ends.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=dummy \
    "$retrace" --no-sound --record "$record" &
rpid=$!
find_window "$rpid"
focus_window
press() { x "type $*" xdotool "$@"; }
# Past the intro picture, the black screen and the editorial page; into the articles and the
# first one, scrolled with Down held; back out, Esc in the main menu, a key at the closing picture.
# The pauses are a reader's, each longer than the screen before it takes to come.
sleep 1.5; press key Return
sleep 2.5; press key Return
sleep 1.5; press key Return
sleep 4; press key Down
sleep 0.5; press key Return
sleep 2; press key Return
sleep 2; press keydown Down; sleep 2; press keyup Down
sleep 1; press key Next
sleep 1.5; press key Escape
sleep 2; press key Escape
sleep 3; press key Escape
sleep 4; press key Return
wait_for_end "$rpid" 60
rpid=
echo "$code"
