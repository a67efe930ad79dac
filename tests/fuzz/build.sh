#!/bin/bash -eu
# Builds the fuzz targets as a continuous-fuzzing service's build step does: the service's project
# configuration calls this script with its environment, and it leaves in $OUT one executable per
# target, named <target>, with <target>_seed_corpus.zip and, for the text formats, <target>.dict.
#
#   CC, CXX              the compilers
#   CFLAGS, CXXFLAGS     their flags: the sanitizers and the coverage instrumentation
#                        (-fsanitize=fuzzer-no-link or the engine's own), applied to every library
#                        and to the asset tools, which the build runs to make what the magazine
#                        embeds; only the targets are linked with the engine
#   LIB_FUZZING_ENGINE   what links a target into a fuzzer (-fsanitize=fuzzer, or a driver library)
#   OUT                  where the targets, seed corpora and dictionaries go
#   WORK                 where the build tree goes (kept, so a second build is incremental)
#   SRC                  the service's checkout folder; the sources are those around this script
#
# Optional: JOBS (parallel compilations, default all processors) and RETRACE_CMAKE_ARGS (more
# configure arguments, word-split; the project's own builds add their warnings-as-errors there).
set -o pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for var in CC CXX LIB_FUZZING_ENGINE OUT WORK; do
    if [ -z "${!var:-}" ]; then
        echo "fuzz build: \$$var is not set (see the top of $0)" >&2
        exit 2
    fi
done
mkdir -p "$OUT" "$WORK"
out=$(cd "$OUT" && pwd)
tree=$WORK/retrace-fuzz
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
read -r -a extra_args <<<"${RETRACE_CMAKE_ARGS:-}"

# No build type: the optimisation and debug information are the service's, from its flags, and
# the program's assertions stay on.
cmake -S "$source_dir" -B "$tree" "${generator[@]}" -DCMAKE_BUILD_TYPE= \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
    -DCMAKE_C_FLAGS="${CFLAGS:-}" -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}" \
    -DRETRACE_FUZZ=ON -DRETRACE_FUZZ_ENGINE="$LIB_FUZZING_ENGINE" -DRETRACE_SANITIZE=OFF \
    -DRETRACE_TESTS=OFF -DRETRACE_BENCH=OFF "${extra_args[@]}" >"$WORK/configure.log" ||
    { cat "$WORK/configure.log" >&2; exit 1; }
cmake --build "$tree" -j "${JOBS:-$(nproc)}" --target fuzzers

# Seeds made from what the build produced and from the content sources, shaped as each target
# reads its input (a leading byte of options where the target takes one).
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
        score) cp "$source_dir"/content/music/*.score "$dir"/ ;;
        scene) cp "$source_dir"/content/pictures/*.pic "$dir"/ ;;
        hsc_reader | hsc) cp "$tree"/assets/music/*.hsc "$dir"/ ;;
        png) cp "$tree"/pictures/*.png "$dir"/ ;;
        pcx_file) cp "$tree"/assets/*.pcx "$dir"/ ;;
        pcx)
            for f in "$tree"/assets/*.pcx; do
                { printf '\x01'; cat "$f"; } >"$dir/asset-$(basename "$f")"
            done ;;
        font_set)
            local system=$tree/assets/SystemFontSet.bin small=$tree/assets/SmallFontSet.bin n
            n=$(stat -c %s "$system")
            { printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8)))"
              cat "$system" "$small"; } >"$dir/asset-font-sets" ;;
    esac
}

# fuzzers.list: one line per target, its name, its executable, then its folders of inputs.
count=0
while read -r name exe cases; do
    target=$(basename "$exe")
    cp "$exe" "$out/$target"
    seeds=$WORK/seeds/$target
    rm -rf "$seeds"
    mkdir -p "$seeds"
    # Named after the folder above theirs (corpus, regressions, a test folder): never clashing.
    for dir in $cases; do
        if [ -d "$dir" ]; then
            for f in "$dir"/*; do
                cp "$f" "$seeds/$(basename "$(dirname "$dir")")-$(basename "$f")"
            done
        fi
    done
    seed_from_build "$name" "$seeds"
    rm -f "$out/${target}_seed_corpus.zip"
    (cd "$seeds" && zip -q -X "$out/${target}_seed_corpus.zip" ./*)
    dict=$source_dir/tests/fuzz/dict/$name.dict
    if [ -f "$dict" ]; then
        cp "$dict" "$out/$target.dict"
    fi
    count=$((count + 1))
done <"$tree/tests/fuzz/fuzzers.list"
echo "fuzz build: $count targets with their seed corpora and dictionaries in $out"
