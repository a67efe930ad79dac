# Sourced by the scripts that run the window: start_virtual_display FOLDER starts Xvfb, waits for
# it, exports DISPLAY and leaves its process id in xpid (the caller kills it on exit).
start_virtual_display() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$1/display" 2>/dev/null &
    xpid=$!
    for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
    [ -s "$1/display" ] || { echo "no X display" >&2; exit 1; }
    export DISPLAY=:$(cat "$1/display")
}
