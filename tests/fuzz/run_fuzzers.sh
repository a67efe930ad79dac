#!/usr/bin/env bash
# Runs the fuzzers of a RETRACE_FUZZ=ON build, one after another, each for SECONDS of wall time.
#   run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# Each fuzzer works on BUILD_DIR/fuzz/corpus/<target> (kept between runs), seeded from the
# committed inputs and from the build's own assets and content sources; a crash, a leak, a
# sanitizer report or an input slower than FUZZ_INPUT_TIMEOUT seconds stops that fuzzer, leaves
# the input under BUILD_DIR/fuzz/artifacts/<target>/ and makes the whole run fail.
set -u
build=${1:?build folder}
seconds=${2:?seconds per fuzzer}
shift 2
input_timeout=${FUZZ_INPUT_TIMEOUT:-10}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
list=$build/tests/fuzz/fuzzers.list
if [ ! -f "$list" ]; then
    echo "run_fuzzers: $list is missing (configure $build with RETRACE_FUZZ=ON and clang)" >&2
    exit 2
fi

# Seeds made from what the build produces: the tunes, pictures and font sets, and the content.
seed_from_build() {
    local name=$1 dir=$2 f
    case $name in
        ansi)
            for f in "$source_dir"/content/pages/*.ans; do
                { printf '\x18'; cat "$f"; } >"$dir/content-$(basename "$f")"
            done ;;
        text)
            for f in "$source_dir"/content/texts/*.txt; do
                { printf '\x00'; cat "$f"; } >"$dir/content-$(basename "$f")"
            done ;;
        score) cp "$source_dir"/content/music/*.score "$dir"/ 2>/dev/null ;;
        hsc_reader | hsc) cp "$build"/assets/music/*.hsc "$dir"/ 2>/dev/null ;;
        png) cp "$build"/pictures/*.png "$dir"/ 2>/dev/null ;;
        pcx_file) cp "$build"/assets/*.pcx "$dir"/ 2>/dev/null ;;
        pcx)
            for f in "$build"/assets/*.pcx; do
                [ -f "$f" ] && { printf '\x01'; cat "$f"; } >"$dir/asset-$(basename "$f")"
            done ;;
        font_set)
            local system=$build/assets/SystemFontSet.bin small=$build/assets/SmallFontSet.bin
            if [ -f "$system" ] && [ -f "$small" ]; then
                local n
                n=$(stat -c %s "$system")
                { printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8)))"
                  cat "$system" "$small"; } >"$dir/asset-font-sets"
            fi ;;
    esac
    return 0
}

failed=()
ran=0
while read -r name exe cases; do
    [ -n "$name" ] || continue
    if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
    work=$build/fuzz/corpus/$name
    artifacts=$build/fuzz/artifacts/$name
    log=$build/fuzz/logs/$name.log
    mkdir -p "$work" "$build/fuzz/seeds/$name" "$artifacts" "$(dirname "$log")"
    seed_from_build "$name" "$build/fuzz/seeds/$name"
    dirs=("$work" "$build/fuzz/seeds/$name")
    for d in $cases; do [ -d "$d" ] && dirs+=("$d"); done
    echo "fuzz: $name for ${seconds}s"
    "$exe" -max_total_time="$seconds" -timeout="$input_timeout" -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "${dirs[@]}" >"$log" 2>&1
    code=$?
    ran=$((ran + 1))
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    if [ $code -ne 0 ]; then
        echo "fuzz: $name FAILED (exit $code); see $log and $artifacts/" >&2
        grep -m 5 -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "$log" >&2
        failed+=("$name")
    else
        echo "fuzz: $name ok: ${runs:-?} inputs, ${cov:-cov: ?}"
    fi
done <"$list"

if [ $ran -eq 0 ]; then
    echo "run_fuzzers: no fuzzer matched '$*'" >&2
    exit 2
fi
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: ${#failed[@]} of $ran fuzzers failed: ${failed[*]}" >&2
    exit 1
fi
echo "fuzz: all $ran fuzzers ran ${seconds}s each without a failure"
