#!/usr/bin/env bash
# The window under a virtual X display keeps showing the intro picture, a screen that does not
# change, when it is hidden and shown, resized, switched to full screen and back, and scaled by
# whole multiples; Alt+Enter gives the window its size back. Each capture of the window is
# compared with the headless host's shot of the same moment, scaled to the picture's rectangle.
#   window_redraw.sh RETRACE auto|software|gpu
set -u
retrace=${1:?retrace}
present=${2:-auto}
work=$(mktemp -d)
trap 'kill "$rpid" "$wmpid" "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

printf '+1s shot %s/intro.png\n+0 close\n' "$work" >"$work/shot.keys"
"$retrace" --headless --keys "$work/shot.keys" 2>/dev/null
[ -s "$work/intro.png" ] || fail "no headless shot of the intro picture"

. "$(dirname "$0")/../../support/virtual_display.sh"
start_virtual_display "$work"
# A window manager, as a person has one: full screen is a request to it.
openbox --sm-disable >/dev/null 2>&1 &
wmpid=$!
sleep 1

# The intro picture waits for a key; the script's close ends the run should the test hang.
printf '+120s close\n' >"$work/guard.keys"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "$retrace" --no-sound --present "$present" --keys "$work/guard.keys" 2>"$work/err" &
rpid=$!
window=$(timeout 60 xdotool search --sync --name Retrace | head -1)
[ -n "$window" ] || fail "no window: $(cat "$work/err")"

# The root-mean-square difference (0 to 1) between the window and the intro picture scaled to
# W x H at X,Y.
difference() {
    local w=$1 h=$2 x=$3 y=$4 ww hh
    read -r ww hh < <(xdotool getwindowgeometry --shell "$window" | sed -n 's/^WIDTH=//p; s/^HEIGHT=//p' | tr '\n' ' ')
    import -window "$window" "$work/window.png" 2>/dev/null || { echo 1; return; }
    convert -size "${ww}x${hh}" xc:black \( "$work/intro.png" -sample "${w}x${h}!" \) \
        -geometry "+$x+$y" -composite "$work/expected.png"
    compare -metric RMSE "$work/window.png" "$work/expected.png" null: 2>&1 |
        sed -n 's/.*(\(.*\)).*/\1/p'
}
# Waits up to 5 s for the window to show the picture so placed. Where the scale is not whole the
# two scalers may round a pixel's centre differently (up to 0.07 here); a black window is 0.41
# away, the picture stretched over the whole window 0.29.
expect_picture() {
    local what=$1 d=1
    for _ in $(seq 50); do
        d=$(difference "$2" "$3" "$4" "$5")
        awk -v d="$d" 'BEGIN { exit !(d != "" && d <= 0.12) }' && return 0
        sleep 0.1
    done
    fail "$what: the window is $d away from the intro picture ($present)"
}
size_is() {
    local geometry
    for _ in $(seq 50); do
        geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
        [ "$geometry" = "$1" ] && return 0
        sleep 0.1
    done
    fail "$2: the window is $geometry, not $1"
}

sleep 1.5
expect_picture "first shown" 960 720 0 0
# Xvfb's OpenGL is drawn by the processor: the program presents by itself and loads none of it.
if [ "$present" = auto ] && grep -q -e 'libGL' -e '_dri\.so' "/proc/$rpid/maps"; then
    fail "OpenGL loaded under Xvfb: $(grep -o -e '[^/]*libGL[^ ]*' -e '[^/]*_dri\.so' "/proc/$rpid/maps" | sort -u | tr '\n' ' ')"
fi

xdotool windowunmap --sync "$window"
sleep 0.5
xdotool windowmap --sync "$window"
expect_picture "hidden and shown again" 960 720 0 0

xdotool windowsize --sync "$window" 800 500
expect_picture "resized to 800x500" 667 500 66 0

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key alt+Return
size_is 1024x768 "full screen"
expect_picture "full screen" 1024 768 0 0
xdotool key alt+Return
size_is 800x500 "back from full screen"
expect_picture "back from full screen" 667 500 66 0

# Whole multiples: one row a scan line, 533x400 in the middle.
xdotool key F11
expect_picture "whole multiple" 533 400 133 50

kill -0 "$rpid" 2>/dev/null || fail "the program ended: $(cat "$work/err")"
kill "$rpid"
wait "$rpid" 2>/dev/null

# Screens that change: past the intro, the melt, the editorial and the flash into the main menu,
# two entries down. Drawn row by row as they changed, the window must show the headless host's
# picture of the menu then, pixel for pixel where the scale is exact (3/4 and 5/9 of a pixel
# per screen pixel round alike in both scalers).
menu='+1s Enter\n+2s Enter\n+1s Enter\n+6s Down\n+0.3s Down\n'
printf "$menu+3s shot $work/menu.png\n+0 close\n" >"$work/menu.keys"
"$retrace" --headless --no-sound --keys "$work/menu.keys" 2>/dev/null
printf "$menu+60s close\n" >"$work/window.keys"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "$retrace" --no-sound --present "$present" --keys "$work/window.keys" 2>"$work/err" &
rpid=$!
window=$(timeout 60 xdotool search --sync --name Retrace | head -1)
[ -n "$window" ] || fail "no window: $(cat "$work/err")"
# The window keeps to wall time only as far as the build allows (a sanitizer's build on a busy
# machine falls behind), so it is given until the guard's close to reach the menu.
convert "$work/menu.png" -sample '960x720!' "$work/expected.png"
sleep 10
for _ in $(seq 100); do
    import -window "$window" "$work/window.png" 2>/dev/null
    n=$(compare -metric AE "$work/window.png" "$work/expected.png" null: 2>&1 | cut -d' ' -f1)
    [ "${n%.*}" -le 100 ] 2>/dev/null && break
    sleep 0.5
done
[ "${n%.*}" -le 100 ] 2>/dev/null || fail "the main menu: $n pixels differ from the headless one ($present)"
echo "ok ($present)"
