#!/usr/bin/env bash
# `make install` and `make uninstall` as a person uses them, on an existing build tree:
#   make_install.sh SOURCE_DIR BUILD_DIR
# make install puts the stripped program under PREFIX with the video encoder where the program
# finds it, the OPL emulators' licence, a manual page and bash and zsh completions that name
# every option --help does, a menu entry and AppStream metadata that their validators accept, and
# the icon in every hicolor size; make uninstall removes all of it and nothing else.
set -u
src=${1:?source dir}
build=${2:?build dir}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "make_install: $*" >&2; exit 1; }
. "$(dirname "$0")/../support/make_tree.sh"
make_tree_only make_install "$build"
missing=
for tool in man desktop-file-validate appstreamcli readelf zsh; do
    command -v $tool >/dev/null || missing+=" $tool"
done
[ -z "$missing" ] || { echo "make_install: no$missing here (deps/test); skipped"; exit 77; }

prefix=$work/prefix
# Files of another's under the prefix, which uninstall leaves.
mkdir -p "$prefix/bin" "$prefix/share/doc/retrace"
echo other >"$prefix/bin/other"
echo notes >"$prefix/share/doc/retrace/NOTES"
make -s -C "$src" install BUILD="$build" PREFIX="$prefix" >"$work/out" 2>&1 ||
    fail "install failed: $(cat "$work/out")"
retrace=$prefix/bin/retrace
"$retrace" --version | grep -q "^retrace " || fail "installed program does not run"
for binary in "$retrace" "$prefix"/lib/*/retrace/libretrace-video.so; do
    readelf -S "$binary" | grep -q '\.symtab' && fail "$binary is not stripped"
done
# make's trees compile adplug's OPL emulators in: its licence is installed with the program.
[ -s "$prefix/share/doc/retrace/COPYING.adplug" ] || fail "no COPYING.adplug installed"
# The video encoder's library is installed where the program finds it.
writes_video "$retrace"

# Every option of --help, long and short.
"$retrace" --help | sed -n 's/^  \(-[A-Za-z], \|    \)\(--[a-z-]*\).*/\1\2/p' | tr ', ' '\n\n' |
    grep . >"$work/options"
[ "$(wc -l <"$work/options")" -gt 20 ] || fail "--help lists too few options: $(cat "$work/options")"

page=$prefix/share/man/man1/retrace.1.gz
MANWIDTH=80 man --warnings -l "$page" >"$work/man" 2>"$work/man-warnings" ||
    fail "man cannot show $page: $(cat "$work/man-warnings")"
[ ! -s "$work/man-warnings" ] || fail "man warns about $page: $(cat "$work/man-warnings")"
grep -q "^EXIT STATUS" "$work/man" || fail "the manual page has no exit status"
# A help text that starts with a dot is text, not a roff request.
grep -q '^ *\.mp4 \+and \+\.webm: \+the \+picture' "$work/man" ||
    fail "the manual page loses the help of --video-size"
while read -r option; do
    grep -q -- "^ *\(-[A-Za-z], \)\?$option\b" "$work/man" ||
        fail "the manual page does not describe $option"
done <"$work/options"

desktop=$prefix/share/applications/retrace.desktop
desktop-file-validate "$desktop" >"$work/out" 2>&1 || fail "$desktop: $(cat "$work/out")"
[ -z "$(cat "$work/out")" ] || fail "$desktop: $(cat "$work/out")"
metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "$metainfo" >"$work/out" 2>&1 || fail "$metainfo: $(cat "$work/out")"
grep -q "<launchable type=\"desktop-id\">retrace.desktop</launchable>" "$metainfo" ||
    fail "$metainfo does not launch retrace.desktop"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for side in 16 22 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${side}x${side}/apps/$icon.png
    # A PNG's size: the width and height words of its IHDR chunk; colour type 6 is RGBA.
    [ "$(od -An -tx1 -j16 -N10 "$png" 2>/dev/null | tr -d ' \n')" = \
        "$(printf '%08x%08x0806' "$side" "$side")" ] || fail "$png is not a ${side}x$side RGBA PNG"
done

# bash: the options, a file after an option that takes one, in both forms.
completion=$prefix/share/bash-completion/completions/retrace
complete_words() {
    bash --norc -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
        _retrace; printf "%s\n" "${COMPREPLY[@]}"' - "$completion" "$@"
}
complete_words retrace - | sort >"$work/completed"
sort "$work/options" | comm -23 - "$work/completed" >"$work/uncompleted"
[ ! -s "$work/uncompleted" ] || fail "bash does not complete $(xargs <"$work/uncompleted")"
[ "$(complete_words retrace --video-s)" = --video-size ] || fail "bash completes --video-s wrongly"
mkdir "$work/scripts" && : >"$work/scripts/run.txt"
[ "$(complete_words retrace --keys "$work/scripts/r")" = "$work/scripts/run.txt" ] ||
    fail "bash completes no key script after --keys"
[ "$(complete_words retrace --keys = "$work/scripts/r")" = "$work/scripts/run.txt" ] ||
    fail "bash completes no key script after --keys="
[ -z "$(complete_words retrace --profile '')" ] || fail "bash completes files after --profile"
# zsh: the completion function parses and names every option.
zsh_completion=$prefix/share/zsh/site-functions/_retrace
zsh -n "$zsh_completion" || fail "$zsh_completion does not parse"
while read -r option; do
    grep -q -- "'$option[=[]" "$zsh_completion" || fail "zsh does not complete $option"
done <"$work/options"

# A package made in between installs into its own staging folder for /usr, which uninstall
# leaves alone.
installed=$(cd "$prefix" && find . ! -type d | wc -l)
make -s -C "$src" package BUILD="$build" >"$work/out" 2>&1 || fail "package failed: $(cat "$work/out")"
make -s -C "$src" uninstall BUILD="$build" >"$work/out" 2>&1 ||
    fail "uninstall failed: $(cat "$work/out")"
grep -q "removed $((installed - 2)) files" "$work/out" ||
    fail "uninstall removed other than the $((installed - 2)) files installed: $(cat "$work/out")"
left=$(cd "$prefix" && find . ! -type d | sort | xargs)
[ "$left" = "./bin/other ./share/doc/retrace/NOTES" ] || fail "uninstall left or took: $left"
echo "make_install: ok"
