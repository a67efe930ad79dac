#!/usr/bin/env bash
# The page's processor time beside the window's, in one run: for each scene (the main menu with
# its music, the editorial page's raster bars with their sound, each with sharp pixels and in the
# VGA monitor's look), the page in headless Chromium and the window host run over the same
# seconds, both with sound, each on a PulseAudio server of its own whose only sink is a null sink
# at 48 kHz; the window has an X server of its own (Xvfb, so the window presents by itself), and
# a second window host with SDL's dummy sound device on another X server gives the program's cost
# alone. Counted: every process of the browser and its
# sound server against the window, its X server and its sound server (bench/page_cpu.mjs).
# Usage: [THREADS=1] bench/page_cpu.sh [build dir] [web dir] [repeats] [seconds measured]
# (THREADS=1 lists the browser's busiest threads in each scene as well)
# Installs pulseaudio and Xvfb through apt-get when they are missing (as root or through sudo);
# the site is `make web`'s, chromium and node the browser test's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
site=$(realpath "${2:-build-web}")
export REPEATS=${3:-2} SECONDS_MEASURED=${4:-20} THREADS=${THREADS:-0}
export RETRACE=$(realpath "$build/retrace") RETRACE_WEB_SITE=$site

# Each tool the script starts, and the Debian package that has it.
missing=$(for pair in Xvfb:xvfb pulseaudio:pulseaudio pactl:pulseaudio-utils; do
    command -v "${pair%%:*}" >/dev/null || echo "${pair#*:}"
done)
if [ -n "$missing" ]; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $([ "$(id -u)" -eq 0 ] || echo sudo) apt-get install -y \
        $missing >/dev/null
fi
for tool in node npm chromium; do
    command -v "$tool" >/dev/null || { echo "page_cpu: $tool is missing" >&2; exit 1; }
done

cd "$root/web"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
[ -f node_modules/playwright-core/package.json ] || npm ci --no-audit --no-fund --loglevel=error

# The servers the script starts, ended with their folder when it ends.
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait; rm -rf "$work"' EXIT

# An X server in DIR; sets x_pid and x_display.
start_x() {
    mkdir -p "$1"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1/display" 2>/dev/null &
    x_pid=$!
    pids+=($x_pid)
    for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
    x_display=:$(cat "$1/display")
}
# A PulseAudio server in DIR whose only sink is a null sink at 48 kHz; sets pulse_pid and
# pulse_server.
start_pulse() {
    mkdir -p "$1"
    cat >"$1/default.pa" <<EOF
load-module module-null-sink sink_name=null rate=48000
set-default-sink null
load-module module-native-protocol-unix auth-anonymous=1 socket=$1/native
EOF
    HOME=$1 XDG_RUNTIME_DIR=$1 pulseaudio -n -F "$1/default.pa" --exit-idle-time=-1 \
        --daemonize=no --disallow-exit --log-target=stderr 2>"$1/pulse.log" &
    pulse_pid=$!
    pids+=($pulse_pid)
    pulse_server=unix:$1/native
    for _ in $(seq 100); do
        PULSE_SERVER=$pulse_server pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
}

start_x "$work/window"
start_pulse "$work/window"
export WINDOW_DISPLAY=$x_display WINDOW_X_PID=$x_pid WINDOW_PULSE=$pulse_server \
    WINDOW_PULSE_PID=$pulse_pid
start_x "$work/alone"
export ALONE_DISPLAY=$x_display
start_pulse "$work/page"
export PULSE_SERVER=$pulse_server PAGE_PULSE_PID=$pulse_pid
# The window's own state (its kept answers) stays apart from the person's.
export HOME=$work/home XDG_STATE_HOME=$work/home/state XDG_CACHE_HOME=$work/home/cache
mkdir -p "$HOME"

node "$root/bench/page_cpu.mjs"
