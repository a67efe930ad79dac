#!/usr/bin/env bash
# The Pause key in the window holds the machine: the title says "Paused", and the editorial's
# raster bars, which move every frame, stand still (two screenshots some time apart are the
# same picture) until Pause is pressed again. Ctrl+M mutes and unmutes, as the title says.
# Ctrl+Break while paused still ends the run (255).
#   window_pause.sh RETRACE
set -u
retrace=$(realpath "${1:?retrace}")
work=$(mktemp -d)
rpid=
trap 'kill $rpid "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../../support/virtual_display.sh"
start_virtual_display "$work"

shots=$work/shots
# Past the intro picture and its melt to the editorial; the script's close ends the run should
# the test hang.
printf '+1s Enter\n+2s Enter\n+120s close\n' >"$work/window.keys"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "$retrace" --no-sound --capture-dir "$shots" --keys "$work/window.keys" 2>"$work/err" &
rpid=$!
find_window "$rpid" "$work/err"
focus_window

# The newest screenshot, after F12, in $shot.
shot() {
    local before deadline=$((SECONDS + come_seconds))
    before=$(grep -c "screenshot written" "$work/err")
    x "press F12" xdotool key F12
    until [ "$(grep -c "screenshot written" "$work/err")" -gt "$before" ]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "F12: no screenshot within $come_seconds s: $(cat "$work/err")"
        sleep 0.05
    done
    shot=$(sed -n 's/^retrace: screenshot written to //p' "$work/err" | tail -n 1)
}
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1)" = 0 ]; }
# Waits until two screenshots in a row differ: the machine runs, and shows something that moves.
until_moving() {
    local previous deadline=$((SECONDS + come_seconds))
    shot
    while :; do
        previous=$shot
        sleep 0.2
        shot
        same "$previous" "$shot" || return 0
        [ "$SECONDS" -lt "$deadline" ] || fail "$1: the picture stood still for $come_seconds s"
    done
}
title_until() {
    local deadline=$((SECONDS + come_seconds))
    while :; do
        on_window "read the title" 'xdotool getwindowname "$window"' >"$work/title"
        eval "$1" && return 0
        [ "$SECONDS" -lt "$deadline" ] || fail "$2: the title is '$(cat "$work/title")'"
        sleep 0.1
    done
}

until_moving "the editorial"
x "press Pause" xdotool key Pause
title_until 'grep -q " - Paused" "$work/title"' "paused"
shot
held=$shot
sleep 1
shot
same "$held" "$shot" || fail "the picture moved while paused"
x "press Pause again" xdotool key Pause
title_until '! grep -q "Paused" "$work/title"' "going on"
until_moving "after the pause"

x "press Ctrl+M" xdotool key ctrl+m
title_until 'grep -q " - muted" "$work/title"' "muted"
x "press Ctrl+M again" xdotool key ctrl+m
title_until '! grep -q "muted" "$work/title"' "unmuted"

x "press Pause" xdotool key Pause
title_until 'grep -q " - Paused" "$work/title"' "paused again"
x "press Ctrl+Break" xdotool key ctrl+Pause
wait_for_end "$rpid" "$come_seconds"
rpid=
[ "$code" -eq 255 ] || fail "Ctrl+Break while paused ended the run with $code: $(cat "$work/err")"
echo "ok"
