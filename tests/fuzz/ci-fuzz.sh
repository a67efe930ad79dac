#!/usr/bin/env bash
# Builds the fuzz targets as a continuous-fuzzing service does (tests/fuzz/build.sh with the
# service's environment: clang, AddressSanitizer and UndefinedBehaviorSanitizer with libFuzzer's
# coverage in every library, libFuzzer linked into the targets), then runs each target in turn
# for SECONDS of wall time from its seed corpus, with its dictionary, as the service would.
#
#   ci-fuzz.sh BUILD_DIR SECONDS [TARGET...]     (TARGET as in $OUT: key_script_fuzz, ...)
#
# BUILD_DIR/out is the service's $OUT and BUILD_DIR/work its $WORK. Each target works on
# BUILD_DIR/corpus/<target>, kept between runs; a crash, a leak, a sanitizer report or an input
# slower than FUZZ_INPUT_TIMEOUT seconds stops that target, leaves the input under
# BUILD_DIR/artifacts/<target>/ and makes the whole run fail, naming the target. FUZZ_SEED fixes
# libFuzzer's seed (make test does).
set -euo pipefail
build=$(realpath -m "${1:?usage: ci-fuzz.sh BUILD_DIR SECONDS [TARGET...]}")
seconds=${2:?usage: ci-fuzz.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
input_timeout=${FUZZ_INPUT_TIMEOUT:-10}
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/../.." && pwd)

export CC=clang CXX=clang++
export CFLAGS="-O1 -fno-omit-frame-pointer -gline-tables-only -fsanitize=address,undefined \
-fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
export CXXFLAGS=$CFLAGS
export LIB_FUZZING_ENGINE=-fsanitize=fuzzer
export OUT=$build/out WORK=$build/work SRC=$checkout
"$here/build.sh"

# The targets are the executables of $OUT, as the service finds them.
targets=()
for exe in "$OUT"/*; do
    if [ -f "$exe" ] && [ -x "$exe" ]; then
        target=$(basename "$exe")
        if [ $# -eq 0 ] || [[ " $* " == *" $target "* ]]; then targets+=("$target"); fi
    fi
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz: no target in $OUT matched '$*'" >&2
    exit 2
fi

failed=()
for target in "${targets[@]}"; do
    seeds=$build/seeds/$target corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target log=$build/logs/$target.log
    rm -rf "$seeds"
    mkdir -p "$seeds" "$corpus" "$artifacts" "$(dirname "$log")"
    if [ ! -f "$OUT/${target}_seed_corpus.zip" ]; then
        echo "fuzz: $target FAILED: the build wrote no ${target}_seed_corpus.zip" >&2
        failed+=("$target")
        continue
    fi
    unzip -q "$OUT/${target}_seed_corpus.zip" -d "$seeds"
    options=()
    [ -f "$OUT/$target.dict" ] && options+=(-dict="$OUT/$target.dict")
    # A fixed seed makes the run a prefix of the same sequence of inputs each time, however far
    # the seconds take it, so what it finds it finds again.
    [ -n "${FUZZ_SEED:-}" ] && options+=(-seed="$FUZZ_SEED")
    echo "fuzz: $target for ${seconds}s"
    code=0
    "$OUT/$target" "${options[@]}" -max_total_time="$seconds" -timeout="$input_timeout" \
        -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "$seeds" >"$log" 2>&1 || code=$?
    if [ $code -ne 0 ]; then
        echo "fuzz: $target FAILED (exit $code); see $log and $artifacts/" >&2
        grep -m 5 -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "$log" >&2 || true
        failed+=("$target")
    else
        runs=$(grep -o 'number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
        cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
        echo "fuzz: $target ok: ${runs:-?} inputs, ${cov:-cov: ?}"
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}" >&2
    exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran ${seconds}s each without a failure"
