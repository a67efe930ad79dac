#!/usr/bin/env bash
# Without a display the window host does not run unseen: it ends at once, says to use
# --headless, and exits with 2.
#   window_no_display.sh RETRACE
set -u
retrace=${1:?retrace}
err=$(mktemp)
trap 'rm -f "$err"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR=/nonexistent \
    timeout 20 "$retrace" --no-sound 2>"$err" </dev/null
code=$?
[ "$code" -eq 2 ] || { echo "FAIL: exit code $code, not 2: $(cat "$err")" >&2; exit 1; }
grep -q -- '--headless' "$err" || { echo "FAIL: no word of --headless: $(cat "$err")" >&2; exit 1; }
[ "$(wc -l <"$err")" -eq 1 ] || { echo "FAIL: more than one line: $(cat "$err")" >&2; exit 1; }
# An explicit request for SDL's off-screen driver is refused the same way.
SDL_VIDEODRIVER=offscreen timeout 20 "$retrace" --no-sound 2>"$err" </dev/null
code=$?
[ "$code" -eq 2 ] || { echo "FAIL: offscreen driver: exit code $code, not 2" >&2; exit 1; }
echo ok
