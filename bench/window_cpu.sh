#!/usr/bin/env bash
# The window host's processor time and memory under Xvfb (no graphics processor; Mesa's OpenGL is
# llvmpipe there), side by side with Debian's dosbox 0.74 on two small programs of ours, in one
# run: one waiting for a key in int 16h, one writing a DAC entry on every scan line. The two
# dosbox programs run through the whole benchmark and are measured over the same seconds as each
# scene of the magazine:
#   menu, music      the main menu over the logo page, its tune playing
#   menu, MAME OPL   the same with the cheaper OPL emulator
#   menu, silent     the same with --no-sound
#   raster bars      the editorial page under its moving raster band
#   juke box         a tune of the juke box playing
#   ..., look        the same in the VGA monitor's look (--look vga-monitor)
# Then the whole system's cost with a real sound server: the program, its own X server and its
# own PulseAudio server (a null sink at 48 kHz, started by the script for each), against each
# dosbox program with an X server and a sound server of its own, all with sound, in one run:
#   menu, music      against dosbox's idle program
#   raster bars      against dosbox's raster program
# Usage: bench/window_cpu.sh [build dir] [repeats] [seconds measured] [dummy|server|both]
#                            [another build's retrace]
# With another build's program, the whole system's part runs it too, right after this build's in
# each scene, on the same X and PulseAudio servers, beside the same dosbox programs.
# Installs dosbox, nasm and pulseaudio through apt-get when they are missing (as root or through
# sudo).
set -euo pipefail
build=${1:-build}
repeats=${2:-3}
seconds=${3:-20}
parts=${4:-both}
retrace=$(realpath "$build/retrace")
other=${5:+$(realpath "$5")}

need=()
command -v dosbox >/dev/null || need+=(dosbox)
command -v nasm >/dev/null || need+=(nasm)
command -v Xvfb >/dev/null || need+=(xvfb)
command -v pulseaudio >/dev/null || need+=(pulseaudio)
command -v pactl >/dev/null || need+=(pulseaudio-utils)
if [ ${#need[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${need[@]}" >/dev/null
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A key, then back to DOS.
cat >"$work/idle.asm" <<'EOF'
        org 100h
        mov ah, 0               ; int 16h function 0: wait for a key
        int 16h
        ret
EOF
# Moving raster bars: from the start of each vertical retrace, DAC entry 0 (the text mode's
# background) changes at the end of every one of the 400 displayed lines.
cat >"$work/raster.asm" <<'EOF'
        org 100h
INPUT_STATUS equ 3DAh           ; bit 0: display disabled, bit 3: vertical retrace
DAC_WRITE    equ 3C8h           ; then three 6-bit components at 3C9h
LINES        equ 400
        xor bh, bh              ; the first line's shade, one step on each frame
frame:  mov dx, INPUT_STATUS
.out:   in al, dx
        test al, 8
        jnz .out
.in:    in al, dx
        test al, 8
        jz .in
        mov bl, bh
        mov cx, LINES
line:   mov dx, INPUT_STATUS
.shown: in al, dx
        test al, 1
        jnz .shown
.blank: in al, dx
        test al, 1
        jz .blank
        mov dx, DAC_WRITE
        xor al, al
        out dx, al
        inc dx
        mov al, bl
        and al, 63
        out dx, al              ; red
        shr al, 1
        out dx, al              ; green
        shr al, 1
        out dx, al              ; blue
        inc bl
        loop line
        inc bh
        mov ah, 1               ; a key waiting ends it
        int 16h
        jz frame
        mov ah, 0
        int 16h
        ret
EOF
nasm -f bin -o "$work/idle.com" "$work/idle.asm"
nasm -f bin -o "$work/raster.com" "$work/raster.asm"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
# The same sound device for both: SDL's dummy driver, which takes the sound at the device's rate.
export SDL_AUDIODRIVER=dummy

hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

# dosbox's defaults, its home kept apart so that no configuration of the person running this is
# read or written.
mkdir -p "$work/home"
HOME=$work/home dosbox "$work/idle.com" -exit >/dev/null 2>&1 &
dosbox_idle=$!
pids+=($dosbox_idle)
HOME=$work/home dosbox "$work/raster.com" -exit >/dev/null 2>&1 &
dosbox_raster=$!
pids+=($dosbox_raster)
# The program's window opening on the display while the dosboxes still start ended the idle
# program at once (as if a key had come); once they run, it no longer does.
sleep 3

# name | seconds to settle | retrace options | key script
scenes=(
    "menu, music|11||+1s Enter\n+2s Enter\n+1s Enter\n+900s Esc\n"
    "menu, MAME OPL|11|--opl mame|+1s Enter\n+2s Enter\n+1s Enter\n+900s Esc\n"
    "menu, silent|11|--no-sound|+1s Enter\n+2s Enter\n+1s Enter\n+900s Esc\n"
    "raster bars|5|--no-sound|+1s Enter\n+2s Enter\n+900s Enter\n"
    "juke box|14||+1s Enter\n+2s Enter\n+1s Enter\n+6s Enter\n+900s Esc\n"
    "menu, look|11|--look vga-monitor|+1s Enter\n+2s Enter\n+1s Enter\n+900s Esc\n"
    "raster, look|5|--no-sound --look vga-monitor|+1s Enter\n+2s Enter\n+900s Enter\n"
)

[ "$parts" = server ] || echo "With SDL's dummy sound device:"
[ "$parts" = server ] || printf '%-15s %10s %10s %12s %14s %9s\n' scene retrace "dosbox idle" "dosbox raster" "retrace/dosbox" "RSS MiB"
[ "$parts" = server ] && repeats_here=0 || repeats_here=$repeats
for round in $(seq "$repeats_here"); do
    for scene in "${scenes[@]}"; do
        IFS='|' read -r name settle options keys <<<"$scene"
        printf "$keys" >"$work/scene.keys"
        # shellcheck disable=SC2086
        "$retrace" $options --keys "$work/scene.keys" >/dev/null 2>&1 &
        rpid=$!
        pids+=($rpid)
        sleep "$settle"
        r0=$(ticks $rpid) i0=$(ticks $dosbox_idle) s0=$(ticks $dosbox_raster)
        sleep "$seconds"
        r1=$(ticks $rpid) i1=$(ticks $dosbox_idle) s1=$(ticks $dosbox_raster)
        rss=$(rss_kib $rpid)
        kill $rpid
        wait $rpid 2>/dev/null || true
        # The raster scene against dosbox's raster program, every other against its idle one.
        awk -v name="$name" -v r=$((r1 - r0)) -v i=$((i1 - i0)) -v s=$((s1 - s0)) -v hz="$hz" \
            -v t="$seconds" -v rss="$rss" 'BEGIN {
                f = 100 / hz / t
                base = name ~ /^raster/ ? s : i
                printf "%-15s %9.2f%% %9.2f%% %11.2f%% %14.3f %9.1f\n", name, r * f, i * f, s * f,
                    (base > 0 ? r / base : 0), rss / 1024
            }'
    done
done

for p in $dosbox_idle $dosbox_raster; do kill "$p" 2>/dev/null || true; done

[ "$parts" = dummy ] && exit 0

# ---- the whole system, with a real sound server ----
# A system of its own in DIR: an X server and a PulseAudio server whose only sink is a null sink
# at 48 kHz, as most sound cards and servers run today. Sets sys_x, sys_pulse and sys_env.
start_system() {
    local dir=$1
    mkdir -p "$dir"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
    sys_x=$!
    pids+=($sys_x)
    cat >"$dir/default.pa" <<EOF
load-module module-null-sink sink_name=null rate=48000
set-default-sink null
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
EOF
    HOME=$dir XDG_RUNTIME_DIR=$dir pulseaudio -n -F "$dir/default.pa" --exit-idle-time=-1 \
        --daemonize=no --disallow-exit --log-target=stderr 2>"$dir/pulse.log" &
    sys_pulse=$!
    pids+=($sys_pulse)
    for _ in $(seq 100); do
        [ -s "$dir/display" ] && PULSE_SERVER=unix:$dir/native pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    sys_env=(DISPLAY=:$(cat "$dir/display") PULSE_SERVER=unix:$dir/native HOME=$work/home)
}

# dosbox (SDL 1.2) and the program (SDL 2) each through their PulseAudio driver.
start_system "$work/sys-idle"
idle_x=$sys_x idle_pulse=$sys_pulse
env "${sys_env[@]}" SDL_AUDIODRIVER=pulse dosbox "$work/idle.com" -exit >/dev/null 2>&1 &
dosbox_idle=$!
pids+=($dosbox_idle)
start_system "$work/sys-raster"
raster_x=$sys_x raster_pulse=$sys_pulse
env "${sys_env[@]}" SDL_AUDIODRIVER=pulse dosbox "$work/raster.com" -exit >/dev/null 2>&1 &
dosbox_raster=$!
pids+=($dosbox_raster)
start_system "$work/sys-retrace"
retrace_x=$sys_x retrace_pulse=$sys_pulse
retrace_env=("${sys_env[@]}")

# name | seconds to settle | key script
server_scenes=(
    "menu, music|11|+1s Enter\n+2s Enter\n+1s Enter\n+900s Esc\n"
    "raster bars|5|+1s Enter\n+2s Enter\n+900s Enter\n"
)
echo
echo "The whole system (program + X server + PulseAudio, a null sink at 48 kHz), all with sound:"
printf '%-20s %9s %9s %9s %9s | %9s %9s %9s %9s | %14s\n' scene retrace "its X" "its pulse" \
    total dosbox "its X" "its pulse" total "retrace/dosbox"
programs=("$retrace")
[ -z "$other" ] || programs+=("$other")
for round in $(seq "$repeats"); do
    for scene in "${server_scenes[@]}"; do
        for program in "${programs[@]}"; do
            IFS='|' read -r name settle keys <<<"$scene"
            printf "$keys" >"$work/scene.keys"
            env "${retrace_env[@]}" SDL_AUDIODRIVER=pulseaudio "$program" --keys "$work/scene.keys" \
                >/dev/null 2>&1 &
            rpid=$!
            pids+=($rpid)
            [ "$program" = "$retrace" ] || name="$name, before"
            if [ "${name%, before}" = "raster bars" ]; then
                peer=$dosbox_raster peer_x=$raster_x peer_pulse=$raster_pulse
            else
                peer=$dosbox_idle peer_x=$idle_x peer_pulse=$idle_pulse
            fi
            sleep "$settle"
            set -- "$rpid" "$retrace_x" "$retrace_pulse" "$peer" "$peer_x" "$peer_pulse"
            before=()
            for p in "$@"; do before+=("$(ticks "$p")"); done
            sleep "$seconds"
            used=()
            i=0
            for p in "$@"; do
                used+=($(($(ticks "$p") - before[i])))
                i=$((i + 1))
            done
            kill $rpid
            wait $rpid 2>/dev/null || true
            awk -v name="$name" -v hz="$hz" -v t="$seconds" -v u="${used[*]}" 'BEGIN {
                    f = 100 / hz / t
                    split(u, x, " ")
                    ours = x[1] + x[2] + x[3]
                    theirs = x[4] + x[5] + x[6]
                    printf "%-20s %8.2f%% %8.2f%% %8.2f%% %8.2f%% | %8.2f%% %8.2f%% %8.2f%% %8.2f%% | %14.3f\n",
                        name, x[1] * f, x[2] * f, x[3] * f, ours * f, x[4] * f, x[5] * f, x[6] * f,
                        theirs * f, (theirs > 0 ? ours / theirs : 0)
                }'
        done
    done
done
