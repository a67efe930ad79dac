#!/usr/bin/env bash
# Ctrl+F12 in the window starts a recording and stops it again, on a machine without a sound
# device, in full screen: the program says where the recording goes as it starts and where it
# went as it ends, a .mkv numbered in the --capture-dir folder; the window shows a red mark over
# the picture while it records, and the mark is in neither the window after it nor the file. The
# file holds every displayed frame (70.086 a second) of the intro picture and the melt that
# follows it, and the music the machine played beside them, though no device played it; ffprobe
# and ffmpeg read it back.
#   window_recording.sh RETRACE [auto|gpu]
set -u
retrace=$(realpath "${1:?retrace}")
present=${2:-auto}
work=$(mktemp -d)
rpid= wmpid=
trap 'kill $rpid $wmpid "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../../support/virtual_display.sh"
start_virtual_display "$work"
start_window_manager "$work"

# The recording mark's red, which neither the intro picture nor the melt has.
mark='#E01010'
# The pixels of the mark's red in the window now.
mark_pixels() {
    on_window "capture the window" 'import -window "$window" "$work/window.png"' 2>/dev/null ||
        return 1
    convert "$work/window.png" -fill black +opaque "$mark" -fill white -opaque "$mark" \
        -format '%[fx:round(mean*w*h)]' info:
}
# Waits until the window's mark pixels pass the awk test on n.
mark_until() {
    local what=$1 test=$2 n= deadline=$((SECONDS + come_seconds))
    while :; do
        n=$(mark_pixels) && awk -v n="$n" "BEGIN { exit !($test) }" && return 0
        [ "$SECONDS" -lt "$deadline" ] || fail "$what: $n pixels of the mark after $come_seconds s ($present)"
        sleep 0.2
    done
}
said_within() {
    local deadline=$((SECONDS + come_seconds))
    until grep -q "$1" "$work/err"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$2 within $come_seconds s: $(cat "$work/err")"
        sleep 0.1
    done
}

printf '+1s Enter\n+2s Enter\n+60s close\n' >"$work/window.keys"
mkdir "$work/run"
cd "$work/run"
# An audio driver SDL does not have: no sound device at all.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=none-here \
    "$retrace" --fullscreen --present "$present" --capture-dir "$work/captures" \
    --keys ../window.keys 2>"$work/err" &
rpid=$!
find_window "$rpid" "$work/err"
focus_window
said_within "no audio device" "a sound device was found: no word of none"
mark_until "before the recording" 'n == 0'
x "press Ctrl+F12" xdotool key ctrl+F12
said_within "recording to" "Ctrl+F12: no recording said"
# The title says where the recording goes, for a few seconds of wall time from its start.
deadline=$((SECONDS + come_seconds))
until grep -q "recording to" "$work/title" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "Ctrl+F12: the title said no recording within $come_seconds s"
    on_window "read the title" 'xdotool getwindowname "$window"' >"$work/title"
    sleep 0.05
done
mark_until "while it records" 'n > 100'
sleep 2.5
x "press Ctrl+F12 again" xdotool key ctrl+F12
said_within "recording written" "Ctrl+F12 again: no recording written"
mark_until "after the recording" 'n == 0'
on_window "ask the window's size" 'xdotool getwindowgeometry "$window"' >"$work/geometry"
grep -q 'Geometry: 1024x768' "$work/geometry" || fail "not in full screen: $(cat "$work/geometry")"
kill $rpid
wait $rpid 2>/dev/null
rpid=

video=$work/captures/retrace-0001.mkv
[ -s "$video" ] || fail "no recording; stderr: $(cat "$work/err"); there: $(ls -R "$work")"
[ -z "$(ls "$work/run")" ] || fail "the current folder has $(ls "$work/run")"
grep -qxF "retrace: recording to $video (Ctrl+F12 stops)" "$work/err" ||
    fail "the start not said: $(cat "$work/err")"
grep -qxF "retrace: recording written to $video" "$work/err" || fail "not said where: $(cat "$work/err")"
grep -q "recording to retrace-0001.mkv" "$work/title" || fail "the title said '$(cat "$work/title")'"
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
# The music: silence would be -91 dB; the intro's tune peaks some 16 dB below full scale.
ffmpeg -v info -nostats -i "$video" -vn -af volumedetect -f null - 2>"$work/volume" ||
    fail "ffmpeg cannot decode the sound: $(cat "$work/volume")"
peak=$(sed -n 's/.*max_volume: \(.*\) dB/\1/p' "$work/volume")
awk -v p="$peak" 'BEGIN { exit !(p != "" && p > -40) }' || fail "the sound peaks at '$peak' dB"
# Neither the first frame nor the last has the mark.
for which in first last; do
    if [ "$which" = first ]; then seek=(); else seek=(-sseof -0.05); fi
    ffmpeg -v error "${seek[@]}" -i "$video" -frames:v 1 -y "$work/$which.png" ||
        fail "no $which frame"
    n=$(convert "$work/$which.png" -fill black +opaque "$mark" -fill white -opaque "$mark" \
        -format '%[fx:round(mean*w*h)]' info:)
    [ "$n" = 0 ] || fail "the mark is in the file's $which frame ($n pixels)"
done
echo "ok ($present): $frames frames, $duration s, the sound peaking at $peak dB"
