#!/usr/bin/env bash
# `make run` and `make install` as a person uses them, on an existing build tree:
#   make_run.sh SOURCE_DIR BUILD_DIR
# make run succeeds for the regular end (1) and for Ctrl+Break or the window's close (255), and
# fails with the program for a bad command line; make install puts the program under PREFIX, and
# the video encoder where the program finds it.
set -u
src=${1:?source dir}
build=${2:?build dir}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "make_run: $*" >&2; exit 1; }
# Only a tree that make itself configured: on any other (a packager's plain cmake tree, another
# generator) make would install packages, fetch the emulators' source and reconfigure the tree.
if ! [ -f "$build/build.ninja" ] || ! grep -q '^RETRACE_WERROR:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "make_run: $build is not a tree of make's own; skipped"
    exit 77
fi
run() { make -s -C "$src" run BUILD="$build" ARGS="$1" >"$work/out" 2>&1; }

printf '+1s Enter\n+2s Enter\n+1s Enter\n+6s Esc\n+1s Enter\n' >"$work/regular.txt"
printf '+2s Ctrl+Break\n' >"$work/break.txt"
run "--headless --no-pixels --until 60 --keys $work/regular.txt" || fail "exit 1 failed: $(cat "$work/out")"
run "--headless --no-pixels --until 60 --keys $work/break.txt" || fail "exit 255 failed: $(cat "$work/out")"
run "--headless --bogus" && fail "a bad command line succeeded"
grep -q "unknown option --bogus" "$work/out" || fail "no message: $(cat "$work/out")"

make -s -C "$src" install BUILD="$build" PREFIX="$work/prefix" >"$work/out" 2>&1 ||
    fail "install failed: $(cat "$work/out")"
"$work/prefix/bin/retrace" --version | grep -q "^retrace " || fail "installed program does not run"
# make's trees compile adplug's OPL emulators in: its licence is installed with the program.
[ -s "$work/prefix/share/doc/retrace/COPYING.adplug" ] || fail "no COPYING.adplug installed"
# The video encoder's library is installed where the program finds it.
code=0
"$work/prefix/bin/retrace" --headless --until 1 --keys "$work/regular.txt" \
    --video "$work/run.mkv" >"$work/out" 2>&1 || code=$?
[ "$code" -eq 124 ] && [ -s "$work/run.mkv" ] ||
    fail "installed program wrote no video ($code): $(cat "$work/out")"
echo "make_run: ok"
