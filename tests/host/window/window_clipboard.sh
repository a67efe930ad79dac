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
. "$(dirname "$0")/../../support/virtual_display.sh"

# The editorial page, and the first article at its top and at its end.
editorial='+1s Enter\n+2s Enter\n'
article='+1s Enter\n+2s Enter\n+1s Enter\n+6s Down\n+0.2s Enter\n+0.5s Enter\n'
printf "$editorial+3s text $work/editorial.txt\n+0 close\n" >"$work/a.keys"
printf "$article+2s text $work/top.txt\n+0 End\n+3s text $work/end.txt\n+0 close\n" >"$work/b.keys"
"$retrace" --headless --no-sound --keys "$work/a.keys" 2>/dev/null
"$retrace" --headless --no-sound --keys "$work/b.keys" 2>/dev/null
[ -s "$work/editorial.txt" ] && [ -s "$work/end.txt" ] || fail "no headless text"

start_virtual_display "$work"

# Runs the window on a script and presses KEYS until the shell test DONE holds, leaving the
# clipboard in $work/clipboard and the window's title in $work/title. The window keeps to wall
# time only as far as the build allows (a sanitizer's build on a busy machine falls behind), so
# the copy is repeated until the screen it wants has come, up to the script's close.
copy_until() {
    local keys=$1 press=$2 done=$3
    printf "$keys+60s close\n" >"$work/window.keys"
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
        "$retrace" --no-sound --keys "$work/window.keys" 2>"$work/err" &
    rpid=$!
    find_window "$rpid" "$work/err"
    focus_window
    while kill -0 "$rpid" 2>/dev/null; do
        x "press $press" xdotool key "$press"
        sleep 0.5
        # The clipboard first: the title that says so is set after it.
        x "read the clipboard" xclip -o -selection clipboard >"$work/clipboard" 2>/dev/null
        on_window "read the title" 'xdotool getwindowname "$window"' >"$work/title"
        eval "$done" && break
        sleep 1
    done
    kill $rpid 2>/dev/null
    wait $rpid 2>/dev/null
    rpid=
}

copy_until "$editorial" ctrl+c \
    'cmp -s "$work/clipboard" "$work/editorial.txt" && grep -q "text copied" "$work/title"'
cmp -s "$work/clipboard" "$work/editorial.txt" ||
    fail "Ctrl+C: the clipboard is not the editorial's text:
$(diff "$work/editorial.txt" "$work/clipboard" | head -20)"
grep -q "text copied" "$work/title" || fail "Ctrl+C: the title says '$(cat "$work/title")'"

copy_until "$article+0 End\n" ctrl+shift+c \
    '[ "$(wc -l <"$work/clipboard")" -gt 26 ] && grep -q "whole text copied" "$work/title"'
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
