#!/usr/bin/env bash
# An X server on this machine that cannot see the program's memory (the program in an IPC
# namespace of its own, as from another container) refuses to share the window's pixels: the
# window then presents through SDL's own path, shows itself and runs its key script to its close
# (255), with no X error.
#   window_private_memory.sh RETRACE
# Skipped (77) where no user and IPC namespace can be made.
set -u
retrace=$(realpath "${1:?retrace}")
work=$(mktemp -d)
rpid=
trap 'kill $rpid "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../../support/virtual_display.sh"
unshare --user --map-root-user --ipc true 2>/dev/null ||
    { echo "skipped: no user and IPC namespace here"; exit 77; }
start_virtual_display "$work"

printf '+3s close\n' >"$work/window.keys"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    unshare --user --map-root-user --ipc \
    "$retrace" --no-sound --present software --keys "$work/window.keys" 2>"$work/err" </dev/null &
rpid=$!
find_window "$rpid" "$work/err"
wait_for_end "$rpid" "$come_seconds"
[ "$code" -eq 255 ] || fail "exit code $code, not the close's 255: $(cat "$work/err")"
if grep -q 'X Error' "$work/err"; then fail "an X error: $(cat "$work/err")"; fi
echo ok
