#!/usr/bin/env bash
# The peak memory of a video render, beside FFmpeg's own program encoding the same frames with the
# same settings: the golden tour (tests/golden/tour.keys) rendered to .mkv, .mp4 and .webm, each
# with the process free to use every processor and with `taskset -c 0-3`. The frames FFmpeg
# encodes are the tour's own, read from the lossless .mkv the first render writes (so its figure
# includes decoding them, as any ffmpeg run from a file does). Peaks are GNU time's "Maximum
# resident set size"; wall seconds beside them.
# Usage: bench/video_memory.sh [build dir] [extra retrace options, e.g. --video-threads 4]
set -euo pipefail
build=${1:-build}
shift || true
retrace=$(realpath "$build/retrace")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
keys=$source_dir/tests/golden/tour.keys
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Peak MB and wall seconds of a command, as "MB s". The tour ends with the magazine's own exit
# code, 1, which GNU time reports on a line before its figures.
measure() {
    local code=0
    /usr/bin/time -f '%M %e' -o "$work/time" "$@" >/dev/null 2>"$work/err" || code=$?
    [ "$code" -le 1 ] || { cat "$work/err" >&2; exit 1; }
    tail -n 1 "$work/time" | awk '{ printf "%.0f %.1f\n", $1 / 1024, $2 }'
}

measure "$retrace" --headless --keys "$keys" --video "$work/frames.mkv" >/dev/null

# The encoders' settings of src/host/video/video_encoder.cpp, one stretch a key frame.
scale=(-vf scale=1440:1080:flags=neighbor -fps_mode passthrough -pix_fmt yuv420p)
ffmpeg_mkv=(-c:v ffv1 -level 3 -slices 4 -slicecrc 1 -coder range_def -context 1 -c:a flac)
ffmpeg_mp4=("${scale[@]}" -c:v libx264 -preset superfast -crf 18 -tune zerolatency -bf 0 -g 70
    -c:a aac -b:a 192k -ar 48000)
ffmpeg_webm=("${scale[@]}" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -crf 24 -b:v 0
    -lag-in-frames 0 -tile-columns 2 -g 70 -c:a libopus -b:a 160k -ar 48000)

printf '%-6s %-14s %10s %8s %10s %8s %7s\n' format processors retrace_MB s ffmpeg_MB s ratio
for format in mkv mp4 webm; do
    declare -n settings="ffmpeg_$format"
    for cpus in all 0-3; do
        pin=()
        [ "$cpus" = all ] || pin=(taskset -c "$cpus")
        read -r ours ours_s < <(measure "${pin[@]}" "$retrace" --headless --keys "$keys" \
            --video "$work/tour.$format" "$@")
        read -r theirs theirs_s < <(measure "${pin[@]}" ffmpeg -nostdin -y -loglevel error \
            -i "$work/frames.mkv" "${settings[@]}" "$work/ffmpeg.$format")
        printf '%-6s %-14s %10s %8s %10s %8s %7.2f\n' "$format" "$cpus" "$ours" "$ours_s" \
            "$theirs" "$theirs_s" "$(awk "BEGIN { print $ours / $theirs }")"
    done
    unset -n settings
done
