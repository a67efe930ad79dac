#!/usr/bin/env bash
# `make run` as a person uses it, on an existing build tree:
#   make_run.sh SOURCE_DIR BUILD_DIR
# make run succeeds for the regular end (1) and for Ctrl+Break or the window's close (255), and
# fails with the program for a bad command line (make install: make_install.sh).
set -u
src=${1:?source dir}
build=${2:?build dir}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "make_run: $*" >&2; exit 1; }
. "$(dirname "$0")/../support/make_tree.sh"
make_tree_only make_run "$build"
run() { make -s -C "$src" run BUILD="$build" ARGS="$1" >"$work/out" 2>&1; }

printf '+1s Enter\n+2s Enter\n+1s Enter\n+6s Esc\n+1s Enter\n' >"$work/regular.txt"
printf '+2s Ctrl+Break\n' >"$work/break.txt"
run "--headless --no-pixels --until 60 --keys $work/regular.txt" || fail "exit 1 failed: $(cat "$work/out")"
run "--headless --no-pixels --until 60 --keys $work/break.txt" || fail "exit 255 failed: $(cat "$work/out")"
run "--headless --bogus" && fail "a bad command line succeeded"
grep -q "unknown option --bogus" "$work/out" || fail "no message: $(cat "$work/out")"

echo "make_run: ok"
