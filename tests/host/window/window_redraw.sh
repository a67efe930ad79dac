#!/usr/bin/env bash
# The window under a virtual X display keeps showing the intro picture, a screen that does not
# change, when it is hidden and shown, resized, switched to full screen and back (Alt+Enter and
# F11, which give the window its size back), and scaled by whole multiples (Shift+F11); started
# with --fullscreen, it fills the screen until F11 gives it its own size. Each capture of the window is
# compared with the headless host's shot of the same moment, scaled to the picture's rectangle.
#   window_redraw.sh RETRACE auto|software|gpu
set -u
retrace=${1:?retrace}
present=${2:-auto}
work=$(mktemp -d)
rpid= wmpid=
trap 'kill $rpid $wmpid "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../../support/virtual_display.sh"

printf '+1s shot %s/intro.png\n+0 close\n' "$work" >"$work/shot.keys"
"$retrace" --headless --keys "$work/shot.keys" 2>/dev/null
[ -s "$work/intro.png" ] || fail "no headless shot of the intro picture"

start_virtual_display "$work"
start_window_manager "$work"

# The intro picture waits for a key; the script's close ends the run should the test hang.
printf '+120s close\n' >"$work/guard.keys"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "$retrace" --no-sound --present "$present" --keys "$work/guard.keys" 2>"$work/err" &
rpid=$!
find_window "$rpid" "$work/err"

# Captures the window into $work/window.png; fails (1) when it cannot, the window not yet drawn.
capture() {
    on_window "capture the window" 'import -window "$window" "$work/window.png"' 2>/dev/null
}
# The root-mean-square difference (0 to 1) between the window and the intro picture scaled to
# W x H at X,Y, into $work/difference.
difference() {
    local w=$1 h=$2 x=$3 y=$4 ww hh
    on_window "ask the window's size" 'xdotool getwindowgeometry --shell "$window"' >"$work/geometry"
    ww=$(sed -n 's/^WIDTH=//p' "$work/geometry")
    hh=$(sed -n 's/^HEIGHT=//p' "$work/geometry")
    echo 1 >"$work/difference"
    capture || return
    convert -size "${ww}x${hh}" xc:black \( "$work/intro.png" -sample "${w}x${h}!" \) \
        -geometry "+$x+$y" -composite "$work/expected.png"
    compare -metric RMSE "$work/window.png" "$work/expected.png" null: 2>&1 |
        sed -n 's/.*(\(.*\)).*/\1/p' >"$work/difference"
}
# Waits for the window to show the picture so placed: the window follows as soon as the program
# has drawn, which a loaded machine can delay by seconds. Where the scale is not whole the two
# scalers may round a pixel's centre differently (up to 0.07 here); a black window is 0.41
# away, the picture stretched over the whole window 0.29.
expect_picture() {
    local what=$1 d=1 deadline=$((SECONDS + come_seconds))
    while :; do
        difference "$2" "$3" "$4" "$5"
        d=$(cat "$work/difference")
        awk -v d="$d" 'BEGIN { exit !(d != "" && d <= 0.12) }' && return 0
        [ "$SECONDS" -lt "$deadline" ] ||
            fail "$what: the window is $d away from the intro picture after $come_seconds s ($present)"
        sleep 0.1
    done
}
size_is() {
    local geometry deadline=$((SECONDS + come_seconds))
    while :; do
        on_window "ask the window's size" 'xdotool getwindowgeometry "$window"' >"$work/geometry"
        geometry=$(sed -n 's/.*Geometry: //p' "$work/geometry")
        [ "$geometry" = "$1" ] && return 0
        [ "$SECONDS" -lt "$deadline" ] || fail "$2: the window is $geometry, not $1, after $come_seconds s"
        sleep 0.1
    done
}

expect_picture "first shown" 960 720 0 0
# Xvfb's OpenGL is drawn by the processor: the program presents by itself and loads none of it.
if [ "$present" = auto ] && grep -q -e 'libGL' -e '_dri\.so' "/proc/$rpid/maps"; then
    fail "OpenGL loaded under Xvfb: $(grep -o -e '[^/]*libGL[^ ]*' -e '[^/]*_dri\.so' "/proc/$rpid/maps" | sort -u | tr '\n' ' ')"
fi
# The probe, run beside the window's start, keeps its answer for the display's next start (the
# run below): the software path here.
if [ "$present" = auto ]; then
    deadline=$((SECONDS + come_seconds))
    until [ "$(tail -n 1 "$XDG_CACHE_HOME/retrace/present" 2>/dev/null)" = software ]; do
        [ "$SECONDS" -lt "$deadline" ] ||
            fail "no answer of the OpenGL probe kept after $come_seconds s: $(cat "$XDG_CACHE_HOME/retrace/present" 2>&1)"
        sleep 0.1
    done
fi

on_window "hide the window" 'xdotool windowunmap --sync "$window"'
on_window "show the window" 'xdotool windowmap --sync "$window"'
expect_picture "hidden and shown again" 960 720 0 0

# Without --sync, which waits for ever on a size the window already has.
on_window "resize the window" 'xdotool windowsize "$window" 800 500'
size_is 800x500 "resized"
expect_picture "resized to 800x500" 667 500 66 0

focus_window
x "press Alt+Enter" xdotool key alt+Return
size_is 1024x768 "full screen"
expect_picture "full screen" 1024 768 0 0
x "press Alt+Enter" xdotool key alt+Return
size_is 800x500 "back from full screen"
expect_picture "back from full screen" 667 500 66 0

x "press F11" xdotool key F11
size_is 1024x768 "full screen by F11"
expect_picture "full screen by F11" 1024 768 0 0
x "press F11" xdotool key F11
size_is 800x500 "back from full screen by F11"
expect_picture "back from full screen by F11" 667 500 66 0

# Whole multiples: one row a scan line, 533x400 in the middle.
x "press Shift+F11" xdotool key shift+F11
expect_picture "whole multiple" 533 400 133 50

kill -0 "$rpid" 2>/dev/null || fail "the program ended: $(cat "$work/err")"
kill "$rpid"
wait "$rpid" 2>/dev/null

ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "$retrace" --no-sound --fullscreen --present "$present" --keys "$work/guard.keys" \
    2>"$work/err" &
rpid=$!
find_window "$rpid" "$work/err"
size_is 1024x768 "started in full screen"
expect_picture "started in full screen" 1024 768 0 0
focus_window
x "press F11" xdotool key F11
size_is 960x720 "out of the full screen it started in"
expect_picture "out of the full screen it started in" 960 720 0 0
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
find_window "$rpid" "$work/err"
convert "$work/menu.png" -sample '960x720!' "$work/expected.png"
# The window keeps to wall time only as far as the build allows (a sanitizer's build on a busy
# machine falls behind): it has until the script's close, 70 s of the run's own time, to get
# to the menu.
n=
while kill -0 "$rpid" 2>/dev/null; do
    if capture; then
        n=$(compare -metric AE "$work/window.png" "$work/expected.png" null: 2>&1 | cut -d' ' -f1)
        [ "${n%.*}" -le 100 ] 2>/dev/null && break
    fi
    sleep 0.5
done
[ "${n%.*}" -le 100 ] 2>/dev/null || fail "the main menu: $n pixels differ from the headless one ($present)"
echo "ok ($present)"
