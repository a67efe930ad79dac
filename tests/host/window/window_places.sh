#!/usr/bin/env bash
# The window's place: its title names the address of the place shown as the reader moves, Ctrl+L
# puts it on the clipboard and says so; the last place read is kept in the state folder when the
# window closes, and --resume opens there (the headless run's text screen at the place, as
# --open's); a corrupt place kept is refused for the front door.
#   window_places.sh RETRACE
set -u
retrace=${1:?retrace}
work=$(mktemp -d)
rpid=
trap 'kill $rpid "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../../support/virtual_display.sh"
start_virtual_display "$work"
kept=$XDG_STATE_HOME/retrace/place

# At interviews/3:40, Ctrl+L until the clipboard holds the place (the window keeps to wall time
# only as far as the build allows).
printf '+60s close\n' >"$work/window.keys"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "$retrace" --no-sound --open interviews/3:40 --keys "$work/window.keys" 2>"$work/err" &
rpid=$!
find_window "$rpid" "$work/err"
focus_window
deadline=$((SECONDS + come_seconds))
until [ "$(cat "$work/clipboard" 2>/dev/null)" = interviews/3:40 ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "Ctrl+L: the clipboard holds '$(cat "$work/clipboard")'"
    x "press Ctrl+L" xdotool key ctrl+l
    sleep 0.5
    x "read the clipboard" xclip -o -selection clipboard >"$work/clipboard" 2>/dev/null
done
grep -q "place interviews/3:40 copied to the clipboard" "$work/err" ||
    fail "Ctrl+L: not said: $(cat "$work/err")"
# Once the note has gone, the title names the place.
deadline=$((SECONDS + come_seconds))
until on_window "read the title" 'xdotool getwindowname "$window"' >"$work/title" &&
    grep -qx "Retrace - issue 1 - interviews/3:40" "$work/title"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the title says '$(cat "$work/title")'"
    sleep 0.2
done
kill $rpid
wait $rpid 2>/dev/null
rpid=

# Read on to line 58 (End), back through both menus, and closed: the place kept is the last read.
rm -f "$kept"
printf '+1s End\n+2s Esc\n+1s Esc\n+1s close\n' >"$work/window.keys"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "$retrace" --no-sound --open interviews/2 --keys "$work/window.keys" 2>"$work/err" &
rpid=$!
wait_for_end "$rpid" "$come_seconds"
rpid=
[ "$(cat "$kept" 2>/dev/null)" = interviews/2:34 ] ||
    fail "kept '$(cat "$kept" 2>/dev/null)' in $kept; stderr: $(cat "$work/err")"

# --resume opens there: the same screen as --open's.
printf '+1f text %s\n' "$work/resumed.txt" >"$work/resume.keys"
printf '+1f text %s\n' "$work/opened.txt" >"$work/open.keys"
"$retrace" --headless --no-sound --resume --keys "$work/resume.keys" 2>"$work/err"
"$retrace" --headless --no-sound --open interviews/2:34 --keys "$work/open.keys" 2>/dev/null
[ -s "$work/opened.txt" ] || fail "no text at interviews/2:34"
cmp -s "$work/resumed.txt" "$work/opened.txt" ||
    fail "--resume: not at interviews/2:34: $(head -3 "$work/resumed.txt"); $(cat "$work/err")"

# A place kept that is none: said, and the front door (the screen DOS shows at the start).
printf 'interviews/9:999\n' >"$kept"
rm -f "$work/resumed.txt"
"$retrace" --headless --no-sound --resume --keys "$work/resume.keys" 2>"$work/err"
grep -q "holds no place ('interviews/9:999'); starting at the front door" "$work/err" ||
    fail "a corrupt place: $(cat "$work/err")"
grep -q 'C:\\MAGS\\RETRACE>retrace' "$work/resumed.txt" ||
    fail "a corrupt place: not the front door: $(head -5 "$work/resumed.txt")"
echo ok
