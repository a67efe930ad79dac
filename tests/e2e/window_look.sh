#!/usr/bin/env bash
# The monitor's look in the window, on a virtual X display: the window shows it as a shot of the
# window's size draws it, pixel for pixel; F12 writes it at 1440x1080; F9 gives the machine's
# sharp pixels, on the screen and in F12's shots, and F9 again the look.
#   window_look.sh RETRACE [PRESENT]   (--present's path, software by default)
# Exits 77 when Xvfb, xdotool or ImageMagick is missing.
set -u
retrace=$(realpath "${1:?retrace}")
present=${2:-software}
for tool in Xvfb xdotool import convert identify; do command -v $tool >/dev/null || exit 77; done
work=$(mktemp -d)
rpid=
trap 'kill $rpid "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../support/virtual_display.sh"
start_virtual_display "$work"
cd "$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=dummy

# The intro picture, which waits for a key, at the window's 960x720: in the look and sharp.
printf '+2s shot look.png\n' >look.txt
printf '+2s shot sharp.png\n' >sharp.txt
"$retrace" --headless --no-sound --keys look.txt --until 3 --look vga-monitor --shot-size 960x720 2>/dev/null
"$retrace" --headless --no-sound --keys sharp.txt --until 3 --shot-size 960x720 2>/dev/null
[ -s look.png ] && [ -s sharp.png ] || fail "no headless shots"

printf '+120s close\n' >keys.txt
"$retrace" --no-sound --present "$present" --look vga-monitor --keys keys.txt 2>"$work/err" &
rpid=$!
find_window "$rpid" "$work/err"
focus_window

# Waits (within its bound) until the window shows the picture of the PNG $1.
shows() {
    local deadline=$((SECONDS + come_seconds))
    convert "$1" rgb:"$work/want.rgb"
    while :; do
        on_window "capture the window" 'import -window "$window" "$work/shown.png"' &&
            convert "$work/shown.png" rgb:"$work/shown.rgb" &&
            cmp -s "$work/shown.rgb" "$work/want.rgb" && return 0
        [ "$SECONDS" -lt "$deadline" ] || fail "the window does not show $1 within $come_seconds s"
        sleep 0.2
    done
}
# Presses F12 until one more screenshot is written (one pressed before a frame is taken by none)
# and leaves its size in size.
shots=0
shoot() {
    local deadline=$((SECONDS + come_seconds))
    shots=$((shots + 1))
    until [ "$(grep -c "screenshot written" "$work/err")" -ge "$shots" ]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "F12: no screenshot within $come_seconds s: $(cat "$work/err")"
        x "press F12" xdotool key F12
        for _ in $(seq 20); do [ "$(grep -c "screenshot written" "$work/err")" -ge "$shots" ] && break; sleep 0.1; done
    done
    size=$(identify -format '%wx%h' "$(grep "screenshot written" "$work/err" | tail -1 | sed 's/.* to //')")
}

shows look.png
shoot
[ "$size" = 1440x1080 ] || fail "F12 in the look is $size, not 1440x1080"
x "press F9" xdotool key F9
shows sharp.png
shoot
[ "$size" = 640x400 ] || fail "F12 after F9 is $size, not the frame's own 640x400"
x "press F9" xdotool key F9
shows look.png
echo "window_look ($present): ok"
