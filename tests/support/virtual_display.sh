# Sourced by the scripts that run the window on a virtual X display. Every X client they run
# (xdotool, xwininfo, xprop, xclip, ImageMagick's import) has a time bound, so that a busy machine
# makes a step slow but never stuck, and a step that runs out of time fails the test by its name.
#   fail MESSAGE                   ends the test, saying why
#   start_virtual_display FOLDER   starts Xvfb, exports DISPLAY (and cache and state folders in
#                                  FOLDER), leaves its process id in xpid
#   start_window_manager FOLDER    starts openbox, leaves its process id in wmpid
#   find_window PID [ERR]          waits for the program's window, leaves its id in window; ERR is
#                                  the program's standard error, told should it end first
#   x STEP COMMAND...              runs an X client within its bound
#   on_window STEP 'COMMAND'       the same for a command on "$window", which may be recreated
#   focus_window                   gives the window the keyboard
#   wait_for_end PID SECONDS       waits for the program to end, leaves its exit code in code
# The caller kills xpid, wmpid and the program on exit.

# How long one X client may take, and how long the display, the window manager and the program's
# window may take to come: far beyond what they take on a loaded machine, well within the test's
# own timeout.
x_seconds=20
come_seconds=60

# A failure is told on the test's own standard error, wherever the step's is sent.
exec {fail_fd}>&2
fail() {
    echo "FAIL: $*" >&"$fail_fd"
    exit 1
}

x() {
    local step=$1 code
    shift
    timeout -k 2 "$x_seconds" "$@"
    code=$?
    if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
        fail "$step: $1 did not finish within $x_seconds s"
    fi
    return "$code"
}

start_virtual_display() {
    local deadline=$((SECONDS + come_seconds))
    # Without -noreset the server resets whenever its last client leaves, and a client that
    # connects meanwhile (the program, just after xdotool has looked for its window) is refused.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$1/display" 2>/dev/null &
    xpid=$!
    until [ -s "$1/display" ]; do
        kill -0 "$xpid" 2>/dev/null || fail "Xvfb ended before it gave its display"
        [ "$SECONDS" -lt "$deadline" ] || fail "Xvfb gave no display within $come_seconds s"
        sleep 0.1
    done
    export DISPLAY=:$(cat "$1/display")
    # The program keeps what it learns of a display in the user's cache folder, and the last place
    # read in the state folder: here, the test's.
    export XDG_CACHE_HOME=$1/cache XDG_STATE_HOME=$1/state
}

# A window manager, as a person has one: full screen is a request to it. It manages the display
# once it has named its window on the root window.
start_window_manager() {
    local deadline=$((SECONDS + come_seconds))
    openbox --sm-disable >"$1/openbox" 2>&1 &
    wmpid=$!
    until timeout -k 1 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        kill -0 "$wmpid" 2>/dev/null ||
            fail "openbox ended before it managed the display: $(cat "$1/openbox")"
        [ "$SECONDS" -lt "$deadline" ] || fail "openbox did not manage the display within $come_seconds s"
        sleep 0.1
    done
}

# The window is found by the process that owns it (its _NET_WM_PID), not by its title, and only
# once it is mapped: a window found before that, or one the program replaces (a renderer that
# needs another visual has the window recreated), is no window to capture or type into.
find_window() {
    window_pid=$1
    window_err=${2:-/dev/null}
    local deadline=$((SECONDS + come_seconds)) id
    window=
    while :; do
        kill -0 "$window_pid" 2>/dev/null ||
            fail "the program ended before its window was mapped: $(cat "$window_err")"
        for id in $(timeout -k 1 5 xdotool search --pid "$window_pid" 2>/dev/null); do
            if timeout -k 1 5 xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
                window=$id
                return 0
            fi
        done
        [ "$SECONDS" -lt "$deadline" ] ||
            fail "no mapped window of the program (process $window_pid) within $come_seconds s"
        sleep 0.1
    done
}

# Runs COMMAND, a simple command naming "$window" in single quotes, within its bound. Should it
# fail because the window has gone (BadWindow), the window is looked for again and the command
# tried once more.
on_window() {
    local step=$1 command=$2 code
    eval "x \"\$step\" $command"
    code=$?
    [ "$code" -eq 0 ] && return 0
    timeout -k 1 5 xwininfo -id "$window" >/dev/null 2>&1 && return "$code"
    find_window "$window_pid" "$window_err"
    eval "x \"\$step\" $command"
}

# Keys typed with xdotool go to the window that has the focus. Without a window manager the
# window is given it; with one, it is activated as a click would.
focus_window() {
    local deadline=$((SECONDS + come_seconds))
    while :; do
        if [ -n "${wmpid:-}" ]; then
            on_window "activate the window" 'xdotool windowactivate "$window"'
        else
            on_window "focus the window" 'xdotool windowfocus "$window"'
        fi
        [ "$(x "ask for the focus" xdotool getwindowfocus 2>/dev/null)" = "$window" ] && return 0
        [ "$SECONDS" -lt "$deadline" ] || fail "the window did not get the focus within $come_seconds s"
        sleep 0.1
    done
}

wait_for_end() {
    local pid=$1 deadline=$((SECONDS + $2))
    while kill -0 "$pid" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || fail "the program did not end within $2 s"
        sleep 0.1
    done
    wait "$pid"
    code=$?
}
