#!/usr/bin/env bash
# The window's icon, as the window manager reads it on a virtual X display, is the desktop's
# 64x64 icon pixel for pixel, and the window's class is the one the menu entry names.
#   window_icon.sh RETRACE ICON_64.png DESKTOP_FILE
# Exits 77 when Xvfb, xdotool, xprop or ImageMagick is missing.
set -u
retrace=$(realpath "${1:?retrace}")
icon=${2:?icon}
desktop=${3:?desktop file}
for tool in Xvfb xdotool xprop convert; do command -v $tool >/dev/null || exit 77; done
work=$(mktemp -d)
trap 'kill "$xpid" "$rpid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "window_icon: $*" >&2; exit 1; }
. "$(dirname "$0")/../support/virtual_display.sh"
start_virtual_display "$work"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=dummy \
    timeout 60 "$retrace" --no-sound 2>"$work/err" &
rpid=$!
window=$(timeout 30 xdotool search --sync --name Retrace | head -1)
[ -n "$window" ] || fail "no window; stderr: $(cat "$work/err")"
# Each pixel a cardinal: alpha, red, green, blue from the high byte down; the width and height
# first.
xprop -id "$window" -f _NET_WM_ICON 32c _NET_WM_ICON | sed 's/^[^=]*= //' | tr -d ' ' |
    tr ',' '\n' >"$work/window"
{ echo 64; echo 64; convert "$icon" RGBA:- | od -An -v -tu1 -w4 |
    awk '{ printf "%.0f\n", $4 * 16777216 + $1 * 65536 + $2 * 256 + $3 }'; } >"$work/desktop"
[ "$(wc -l <"$work/desktop")" -eq $((2 + 64 * 64)) ] || fail "$icon is not 64x64"
cmp -s "$work/window" "$work/desktop" || fail "the window's icon is not $icon: $(head -c 80 "$work/window")"
class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
xprop -id "$window" WM_CLASS | grep -qF "\"$class\"" ||
    fail "the window's class is not $class: $(xprop -id "$window" WM_CLASS)"
echo "window_icon: ok"
