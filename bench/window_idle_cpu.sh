#!/usr/bin/env bash
# CPU time the window host takes per second of wall time while the logo page and main menu wait
# for a key, under Xvfb with SDL's software renderer. Usage: bench/window_idle_cpu.sh [build dir]
set -euo pipefail
build=${1:-build}
script=$(mktemp)
trap 'rm -f "$script"' EXIT
printf '+1s Enter\n+2s Enter\n+1s Enter\n+40s Esc\n+5s Enter\n' > "$script"
export SDL_RENDER_DRIVER=software
xvfb-run -a -s "-screen 0 1024x768x24" "$build/retrace" --no-sound --keys "$script" 2>/dev/null &
sleep 12
pid=$(pgrep -n -f "$build/retrace --no-sound") || { echo "retrace did not start"; exit 1; }
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
t0=$(ticks); sleep 20; t1=$(ticks)
hz=$(getconf CLK_TCK)
awk -v a="$t0" -v b="$t1" -v hz="$hz" 'BEGIN { printf "window host, menu waiting: %.2f %% of one core\n", (b - a) / hz / 20 * 100 }'
wait || true
