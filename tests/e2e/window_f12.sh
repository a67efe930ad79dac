#!/usr/bin/env bash
# F12 in the window, pressed as a person would on a virtual X display: the screenshot lands in
# the current folder and the program says where, by its full path.
#   window_f12.sh RETRACE
# Exits 77 when Xvfb or xdotool is missing.
set -u
retrace=$(realpath "${1:?retrace}")
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
work=$(mktemp -d)
rpid=
trap 'kill $rpid "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../support/virtual_display.sh"
start_virtual_display "$work"
# The intro picture waits for a key; the script's close ends the run should the test hang.
printf '+120s close\n' >"$work/keys.txt"
cd "$work"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=dummy \
    "$retrace" --no-sound --keys keys.txt 2>"$work/err" &
rpid=$!
find_window "$rpid" "$work/err"
focus_window
# A shot is of the newest frame shown: pressed before the first, F12 is pressed again.
deadline=$((SECONDS + come_seconds))
until grep -q "screenshot written" "$work/err"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "F12: no screenshot written within $come_seconds s: $(cat "$work/err")"
    x "press F12" xdotool key F12
    for _ in $(seq 20); do grep -q "screenshot written" "$work/err" && break; sleep 0.1; done
done
kill "$rpid"
wait "$rpid" 2>/dev/null
rpid=
shot=$(ls "$work"/retrace-*.png 2>/dev/null | head -1)
[ -n "$shot" ] || fail "no screenshot; stderr: $(cat "$work/err")"
grep -qF "screenshot written to $shot" "$work/err" || fail "not said where: $(cat "$work/err")"
echo "window_f12: ok"
