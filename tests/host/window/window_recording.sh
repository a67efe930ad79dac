#!/usr/bin/env bash
# Ctrl+F12 in the window starts a recording and stops it again: a .mkv named by the date and time
# in the current folder, the program saying where, with every displayed frame (70.086 a second)
# of the intro picture and the melt that follows it, and the sound beside them; ffprobe reads it
# back.
#   window_recording.sh RETRACE
set -u
retrace=$(realpath "${1:?retrace}")
work=$(mktemp -d)
rpid=
trap 'kill $rpid "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../../support/virtual_display.sh"
start_virtual_display "$work"

printf '+1s Enter\n+2s Enter\n+60s close\n' >"$work/window.keys"
cd "$work"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=dummy \
    "$retrace" --keys window.keys 2>"$work/err" &
rpid=$!
find_window "$rpid" "$work/err"
focus_window
# The title says where the recording goes, for a few seconds of wall time from the frame that
# started it.
x "press Ctrl+F12" xdotool key ctrl+F12
deadline=$((SECONDS + come_seconds))
until grep -q "recording to" "$work/title" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "Ctrl+F12: the title said no recording within $come_seconds s"
    sleep 0.1
    on_window "read the title" 'xdotool getwindowname "$window"' >"$work/title"
done
title=$(cat "$work/title")
sleep 2.5
x "press Ctrl+F12 again" xdotool key ctrl+F12
deadline=$((SECONDS + come_seconds))
until grep -q "recording written" "$work/err"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "Ctrl+F12 again: no recording written within $come_seconds s"
    sleep 0.1
done
kill $rpid
wait $rpid 2>/dev/null
rpid=

video=$(ls "$work"/retrace-*.mkv 2>/dev/null | head -1)
[ -n "$video" ] || fail "no recording; stderr: $(cat "$work/err")"
grep -qF "recording written to $video" "$work/err" || fail "not said where: $(cat "$work/err")"
case $title in *"recording to retrace-"*.mkv*) ;; *) fail "the title said '$title'" ;; esac
ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames,width,height \
    -show_entries format=duration -of default=noprint_wrappers=1 "$video" >"$work/probe" ||
    fail "ffprobe cannot read it"
grep -q '^codec_name=ffv1$' "$work/probe" || fail "no FFV1 picture: $(cat "$work/probe")"
grep -q '^codec_name=flac$' "$work/probe" || fail "no FLAC sound: $(cat "$work/probe")"
frames=$(sed -n 's/^nb_read_frames=//p' "$work/probe" | head -1)
duration=$(sed -n 's/^duration=//p' "$work/probe")
# About 2.5 s (well under a second where a sanitizer's build on a busy machine falls behind the
# wall's time), and every displayed frame in it: as many as the display shows in that time, give
# or take the frame at either end.
awk -v f="$frames" -v d="$duration" \
    'BEGIN { n = d * 70.086; exit !(d > 0.25 && d < 5 && f > n - 1.5 && f < n + 1.5) }' ||
    fail "$frames frames in $duration s"
echo "ok: $frames frames, $duration s"
