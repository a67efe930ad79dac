#!/usr/bin/env bash
# The package lists of deps/ against what the targets install and what the program is built from:
#   make_deps.sh SOURCE_DIR BUILD_DIR
# `make run` installs the program's list alone and `make test` every list; the program's list
# shares no package with the others, and every file the program is configured and compiled from
# (libraries, headers, fonts) comes from a package of that list or of what it depends on, so
# `make run` on a new machine has all it needs. Every listed package is one the archives hold.
set -u
src=$(realpath "${1:?source dir}")
build=$(realpath "${2:?build dir}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "make_deps: $*" >&2; exit 1; }
# The headers come from ninja's record of the tree's last build; the packages from dpkg and apt.
[ -f "$build/.ninja_deps" ] ||
    { echo "make_deps: $build was not built by ninja; skipped"; exit 77; }
command -v dpkg-query >/dev/null && command -v apt-cache >/dev/null ||
    { echo "make_deps: no dpkg or apt here; skipped"; exit 77; }

packages() { "$src/scripts/install-deps.sh" --print "$@"; }
every_list=$(cd "$src/deps" && ls | sort | xargs)
# What make would install for GOAL, on a tree it has yet to configure.
installs() {
    make -n -C "$src" "$1" BUILD="$work/tree" ADPLUG_DIR="$work/adplug" 2>&1 |
        sed -n 's|^scripts/install-deps.sh||p' | xargs -n1 | sort -u | xargs
}
for goal in run program install package; do
    [ "$(installs $goal)" = program ] || fail "make $goal installs the lists '$(installs $goal)'"
done
[ "$(installs test)" = "$every_list" ] ||
    fail "make test installs '$(installs test)', not '$every_list'"

others=$(packages $(echo "$every_list" | xargs -n1 | grep -vx program))
shared=$(comm -12 <(packages program) <(echo "$others" | sort -u))
[ -z "$shared" ] || fail "the program's list shares packages with the others: $shared"

# Known to the archives apt reads (skipped where apt has no index, as before its first update).
if [ -n "$(apt-get indextargets --format '$(FILENAME)' 'Identifier: Packages' 2>/dev/null |
    while read -r f; do [ -e "$f" ] && echo "$f"; done)" ]; then
    unheld=$(comm -23 <(packages) <(apt-cache madison $(packages) 2>/dev/null | cut -d'|' -f1 |
        xargs -n1 | sort -u))
    [ -z "$unheld" ] || fail "no archive holds $(echo "$unheld" | xargs)"
fi

# The tree `make run` would configure on a new machine, configured by make's own command.
configure=$(make -n -C "$src" run BUILD="$work/tree" ADPLUG_DIR="$work/adplug" |
    sed -n '/^cmake -S /{:a;/\\$/{N;ba};p}')
[ -n "$configure" ] || fail "make -n run configures no tree"
(cd "$src" && eval "$configure") >"$work/configure.log" 2>&1 ||
    fail "make run's configure failed: $(tail -20 "$work/configure.log")"
# The system's files it found, the libraries and data the program is built from, and the headers
# its objects included in BUILD_DIR.
{
    sed -n 's|^[A-Za-z0-9_]*:\(FILEPATH\|PATH\)=\(/.*\)|\2|p' "$work/tree/CMakeCache.txt" |
        grep -v "^$work/"
    objects=$(ninja -C "$build" -t inputs retrace | grep '\.o$')
    ninja -C "$build" -t inputs retrace
    (cd "$build" && ninja -t deps $objects) | sed -n 's/^    //p'
} | grep '^/' | grep -v -e "^$src/" -e "^$build/" -e "^$work/" | xargs -r realpath -s -q |
    grep '^/usr/' | sort -u >"$work/files"
[ -s "$work/files" ] || fail "the program is built from no system file"

# The program's list, what it depends on, and the compiler of BUILD_DIR with what it depends on.
compiler=$(realpath "$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")")
compiler_package=$(dpkg-query -S "$compiler" 2>/dev/null | sed 's/[:,].*//')
apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances $(packages program) $compiler_package 2>/dev/null |
    grep -v '^ ' | sort -u >"$work/allowed"
# dpkg-query -S answers "owner, owner: path" for each path, and nothing for a path no package owns.
xargs dpkg-query -S <"$work/files" 2>/dev/null | grep -v '^diversion ' |
    sed 's/: \//\t\//' >"$work/owners"
unowned=$(comm -23 "$work/files" <(cut -f2 "$work/owners" | sort -u))
[ -z "$unowned" ] || fail "no package owns $(echo "$unowned" | head -5 | xargs)"
outside=""
while IFS=$'\t' read -r owners path; do
    found=false
    for owner in ${owners//,/ }; do
        grep -qx "${owner%%:*}" "$work/allowed" && found=true && break
    done
    $found || outside+="$path ($owners); "
done <"$work/owners"
[ -z "$outside" ] || fail "the program is built from files of no package of deps/program: $outside"
echo "make_deps: ok ($(wc -l <"$work/files") system files of the program's packages)"
