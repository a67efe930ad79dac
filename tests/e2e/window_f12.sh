#!/usr/bin/env bash
# F12 in the window, pressed as a person would on a virtual X display: the screenshot lands in
# the current folder and the program says where, by its full path.
#   window_f12.sh RETRACE
# Exits 77 when Xvfb or xdotool is missing.
set -u
retrace=$(realpath "${1:?retrace}")
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
work=$(mktemp -d)
trap 'kill "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../support/virtual_display.sh"
start_virtual_display "$work"
printf '+4s close\n' >"$work/keys.txt"
cd "$work"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=dummy \
    timeout 60 "$retrace" --no-sound --keys keys.txt 2>"$work/err" &
rpid=$!
window=$(timeout 30 xdotool search --sync --name Retrace | head -1)
[ -n "$window" ] || { echo "no window" >&2; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 1.5
xdotool key F12
wait "$rpid"
shot=$(ls "$work"/retrace-*.png 2>/dev/null | head -1)
[ -n "$shot" ] || { echo "no screenshot; stderr: $(cat "$work/err")" >&2; exit 1; }
grep -qF "screenshot written to $shot" "$work/err" || { echo "not said where: $(cat "$work/err")" >&2; exit 1; }
echo "window_f12: ok"
