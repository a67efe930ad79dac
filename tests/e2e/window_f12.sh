#!/usr/bin/env bash
# F12 in the window, pressed as a person would on a virtual X display: each press a screenshot of
# its own, numbered on from the highest already in the pictures folder the desktop's folders file
# names (in a Retrace folder made for them), and the program says where each went by its full
# path; three presses in a row are three files.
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
# The desktop's folders, as xdg-user-dirs-update writes them; one shot is there from before.
mkdir -p "$work/config" "$work/home/Bilder/Retrace" "$work/run"
printf '# user-dirs\nXDG_PICTURES_DIR="$HOME/Bilder"\n' >"$work/config/user-dirs.dirs"
echo old >"$work/home/Bilder/Retrace/retrace-0041.png"
shots=$work/home/Bilder/Retrace
written() { grep -c "screenshot written" "$work/err"; }
# The intro picture waits for a key; the script's close ends the run should the test hang.
printf '+120s close\n' >"$work/keys.txt"
cd "$work/run"
HOME=$work/home XDG_CONFIG_HOME=$work/config \
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=dummy \
    "$retrace" --no-sound --keys ../keys.txt 2>"$work/err" &
rpid=$!
find_window "$rpid" "$work/err"
focus_window
# A shot is of the newest frame shown: pressed before the first, F12 is pressed again.
deadline=$((SECONDS + come_seconds))
until [ "$(written)" -ge 1 ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "F12: no screenshot written within $come_seconds s: $(cat "$work/err")"
    x "press F12" xdotool key F12
    for _ in $(seq 20); do [ "$(written)" -ge 1 ] && break; sleep 0.1; done
done
n=$(written)
# Three presses well within a frame of each other, yet each in a millisecond of its own: SDL
# takes a key pressed again in the very millisecond of its release for the keyboard's auto-repeat,
# which no F12 takes.
x "press F12 three times" xdotool key --delay 4 F12 F12 F12
deadline=$((SECONDS + come_seconds))
until [ "$(written)" -ge $((n + 3)) ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "three F12: $(($(written) - n)) screenshots within $come_seconds s: $(cat "$work/err")"
    sleep 0.1
done
kill "$rpid"
wait "$rpid" 2>/dev/null
rpid=
[ -z "$(ls "$work/run")" ] || fail "the current folder has $(ls "$work/run")"
[ "$(cat "$shots/retrace-0041.png")" = old ] || fail "the shot from before was overwritten"
for i in $(seq 42 $((41 + n + 3))); do
    shot=$shots/retrace-$(printf %04d "$i").png
    [ -s "$shot" ] || fail "no $shot; stderr: $(cat "$work/err"); there: $(ls "$shots")"
    grep -qxF "retrace: screenshot written to $shot" "$work/err" || fail "not said where: $(cat "$work/err")"
done
[ "$(ls "$shots" | wc -l)" -eq $((n + 4)) ] || fail "the folder holds $(ls "$shots")"
echo "window_f12: ok"
