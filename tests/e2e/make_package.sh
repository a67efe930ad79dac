#!/usr/bin/env bash
# `make package` on an existing build tree:
#   make_package.sh SOURCE_DIR BUILD_DIR
# The .deb holds the program for /usr with everything make install puts beside it, its Depends
# are the libraries the program and the video library link (dpkg-shlibdeps), lintian finds no
# error in it, apt can resolve it from the archives, and the program unpacked from it runs and
# writes a video through its own library.
set -u
src=${1:?source dir}
build=${2:?build dir}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "make_package: $*" >&2; exit 1; }
. "$(dirname "$0")/../support/make_tree.sh"
make_tree_only make_package "$build"
command -v lintian >/dev/null && command -v dpkg-deb >/dev/null ||
    { echo "make_package: no lintian or dpkg-deb here (deps/test); skipped"; exit 77; }

rm -f "$build"/package/retrace_*.deb
make -s -C "$src" package BUILD="$build" >"$work/out" 2>&1 || fail "package failed: $(cat "$work/out")"
deb=$(realpath "$build"/package/retrace_*.deb 2>/dev/null)
[ "$(echo "$deb" | wc -w)" -eq 1 ] || fail "make package made no single .deb: $deb"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2 libavcodec libpng16 libsoxr; do
    [[ $depends == *"$library"* ]] || fail "Depends names no $library: $depends"
done
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/contents"
for file in ./usr/bin/retrace ./usr/share/man/man1/retrace.1.gz \
    ./usr/share/applications/retrace.desktop ./usr/share/icons/hicolor/256x256/apps/retrace.png \
    ./usr/share/bash-completion/completions/retrace ./usr/share/zsh/vendor-completions/_retrace \
    ./usr/share/doc/retrace/copyright ./usr/share/doc/retrace/changelog.Debian.gz; do
    grep -qxF "$file" "$work/contents" || fail "the package holds no $file"
done
grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' "$work/contents" ||
    fail "the package holds no AppStream metadata"
grep -q '^\./usr/lib/.*retrace/libretrace-video\.so$' "$work/contents" ||
    fail "the package holds no video library"

lintian "$deb" >"$work/lintian" 2>&1
grep '^E:' "$work/lintian" && fail "lintian finds errors in $deb"
grep -q '^[WE]:' "$work/lintian" && cat "$work/lintian"

# Resolvable from the archives apt reads (where apt has an index, as after its first update).
if [ -n "$(apt-get indextargets --format '$(FILENAME)' 'Identifier: Packages' 2>/dev/null |
    while read -r f; do [ -e "$f" ] && echo "$f"; done)" ]; then
    apt-get install --simulate --no-install-recommends "$deb" >"$work/out" 2>&1 ||
        fail "apt cannot install $deb: $(cat "$work/out")"
fi

dpkg-deb -x "$deb" "$work/root"
writes_video "$work/root/usr/bin/retrace"
echo "make_package: ok ($(basename "$deb"))"
