#!/usr/bin/env bash
# Ctrl+C in the window puts the text the screen shows on the clipboard, Ctrl+Shift+C the whole
# text being read, first line to last; the window's title says so. Read back with xclip from a
# virtual X display and compared with the headless host's text of the same screens.
#   window_clipboard.sh RETRACE
set -u
retrace=${1:?retrace}
work=$(mktemp -d)
rpid=
trap 'kill $rpid "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The editorial page, and the first article at its top and at its end.
editorial='+1s Enter\n+2s Enter\n'
article='+1s Enter\n+2s Enter\n+1s Enter\n+6s Down\n+0.2s Enter\n+0.5s Enter\n'
printf "$editorial+3s text $work/editorial.txt\n+0 close\n" >"$work/a.keys"
printf "$article+2s text $work/top.txt\n+0 End\n+3s text $work/end.txt\n+0 close\n" >"$work/b.keys"
"$retrace" --headless --no-sound --keys "$work/a.keys" 2>/dev/null
"$retrace" --headless --no-sound --keys "$work/b.keys" 2>/dev/null
[ -s "$work/editorial.txt" ] && [ -s "$work/end.txt" ] || fail "no headless text"

. "$(dirname "$0")/../../support/virtual_display.sh"
start_virtual_display "$work"

# Runs the window on a script, waits SECONDS of wall time, presses KEYS until the shell test
# DONE holds, and leaves the clipboard in $work/clipboard and the window's title in $work/title.
copy_after() {
    local keys=$1 seconds=$2 press=$3 done=$4 window
    printf "$keys+60s close\n" >"$work/window.keys"
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
        "$retrace" --no-sound --keys "$work/window.keys" 2>"$work/err" &
    rpid=$!
    window=$(timeout 30 xdotool search --sync --name Retrace | head -1)
    [ -n "$window" ] || fail "no window: $(cat "$work/err")"
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    sleep "$seconds"
    # The window keeps to wall time only as far as the build allows (a sanitizer's build on a
    # busy machine falls behind): the copy is repeated until the screen it wants has come.
    for _ in $(seq 20); do
        xdotool key "$press"
        sleep 0.5
        xdotool getwindowname "$window" >"$work/title"
        timeout 10 xclip -o -selection clipboard >"$work/clipboard" 2>/dev/null
        eval "$done" && break
        sleep 1
    done
    kill $rpid
    wait $rpid 2>/dev/null
    rpid=
}

copy_after "$editorial" 5 ctrl+c 'cmp -s "$work/clipboard" "$work/editorial.txt"'
cmp -s "$work/clipboard" "$work/editorial.txt" ||
    fail "Ctrl+C: the clipboard is not the editorial's text:
$(diff "$work/editorial.txt" "$work/clipboard" | head -20)"
grep -q "text copied" "$work/title" || fail "Ctrl+C: the title says '$(cat "$work/title")'"

copy_after "$article+0 End\n" 14 ctrl+shift+c '[ "$(wc -l <"$work/clipboard")" -gt 26 ]'
lines=$(wc -l <"$work/clipboard")
[ "$lines" -gt 26 ] || fail "Ctrl+Shift+C: $lines lines on the clipboard, no more than a screen"
# It begins where the article's first screen begins and ends where its last screen ends.
first=$(grep -m1 . "$work/top.txt")
[ "$(grep -m1 . "$work/clipboard")" = "$first" ] || fail "Ctrl+Shift+C: does not begin with '$first'"
last=$(grep . "$work/end.txt" | tail -3)
[ "$(grep . "$work/clipboard" | tail -3)" = "$last" ] || fail "Ctrl+Shift+C: does not end with '$last'"
grep -q "whole text copied, $lines lines" "$work/title" ||
    fail "Ctrl+Shift+C: the title says '$(cat "$work/title")'"
echo ok
