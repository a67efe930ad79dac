#!/usr/bin/env bash
# From exec to the first frame on the screen, under Xvfb (no graphics processor; Mesa's OpenGL is
# llvmpipe there), for the window host and for Debian's dosbox 0.74 on a tiny program of ours
# (wait for a key in int 16h): the first damage on the display after the exec, as
# bench/first_damage.cpp sees it (monotonic clock, microsecond resolution). The program is timed
# on a first start, with no answer of its OpenGL probe kept (its cache folder emptied before
# each run), and on a start with the answer kept from the run before. Each run starts on a
# display nothing else draws on; a run is killed once its frame is seen. Medians, with the
# fastest and slowest run.
# Usage: bench/window_first_frame.sh [build dir] [runs]
# Installs dosbox and nasm through apt-get when they are missing (as root or through sudo).
set -euo pipefail
build=${1:-build}
runs=${2:-15}
retrace=$(realpath "$build/retrace")
watch=$(realpath "$build/bench/first_damage")

need=()
command -v dosbox >/dev/null || need+=(dosbox)
command -v nasm >/dev/null || need+=(nasm)
command -v Xvfb >/dev/null || need+=(xvfb)
if [ ${#need[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${need[@]}" >/dev/null
fi

work=$(mktemp -d)
xpid=
trap '[ -z "$xpid" ] || kill "$xpid" 2>/dev/null; rm -rf "$work"' EXIT

cat >"$work/idle.asm" <<'ASM'
        org 100h
        mov ah, 0               ; int 16h function 0: wait for a key
        int 16h
        ret
ASM
nasm -f bin -o "$work/idle.com" "$work/idle.asm"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
export SDL_AUDIODRIVER=dummy
# dosbox's defaults, its home kept apart so that no configuration of the person running this is
# read or written; the program's cache folder likewise.
mkdir -p "$work/home"
export XDG_CACHE_HOME=$work/cache

# One run of a command: its milliseconds on a line of FILE. The killed window's last damage is
# over before the next run starts.
time_run() {
    local file=$1
    shift
    "$watch" 10 "$@" >>"$file" 2>/dev/null || echo "a run failed: $*" >&2
    sleep 0.3
}
summary() {
    sort -n "$2" | awk -v name="$1" '{ v[NR] = $1 } END {
        if (NR == 0) { printf "%-40s no runs\n", name; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%-40s %9.1f %9.1f %9.1f %5d\n", name, m, v[1], v[NR], NR
    }'
}

: >"$work/first" >"$work/kept" >"$work/dosbox"
for _ in $(seq "$runs"); do
    rm -rf "$work/cache"
    time_run "$work/first" "$retrace" --no-sound
    time_run "$work/kept" "$retrace" --no-sound
    HOME=$work/home time_run "$work/dosbox" dosbox "$work/idle.com" -exit
done

echo "From exec to the first frame on the screen (ms), Xvfb, $runs runs each:"
printf '%-40s %9s %9s %9s %5s\n' "" median fastest slowest runs
summary "retrace, first start (probe beside it)" "$work/first"
summary "retrace, the probe's answer kept" "$work/kept"
summary "dosbox 0.74" "$work/dosbox"
