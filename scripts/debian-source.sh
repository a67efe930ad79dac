#!/usr/bin/env bash
# Fetches the source package of an installed package (BINARY, a -dev package of deps/) into DEST
# with `apt-get source`, through a private source list and private apt state: the system's own apt
# configuration is read (for the archive's address) but never changed. The builds compile a
# library from its source where the installed binary will not do: adplug's OPL emulators
# (optimised, and for the web build), and the libraries the web build's export needs.
#
#   scripts/debian-source.sh BINARY DEST FILE
#
# Prints the unpacked source directory, which must hold FILE. The source comes from the archive
# and distribution the installed package came from; RETRACE_DEBIAN_ARCHIVE=URI overrides the
# archive's address.
set -euo pipefail
binary=${1:?usage: debian-source.sh BINARY DEST FILE}
dest=$(realpath -m "${2:?usage: debian-source.sh BINARY DEST FILE}")
check=${3:?usage: debian-source.sh BINARY DEST FILE}
me="debian-source ($binary)"

version=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null) || {
    echo "$me: $binary is not installed (make deps)" >&2
    exit 1
}
package=$(dpkg-query -W -f='${source:Package}' "$binary")
upstream=${version#*:}
upstream=${upstream%-*}
tree=$dest/$package-$upstream
stamp=$dest/.fetched-$package-$version
if [ -f "$stamp" ] && [ -f "$tree/$check" ]; then
    echo "$tree"
    exit 0
fi

# apt-cache policy lists, under the installed version, each archive of the system's sources that
# holds it, as "priority URI distribution/component arch Packages". A package installed from a
# file has none: then the system's own release, in its Debian archive.
origin=$(LC_ALL=C apt-cache policy "$binary" 2>/dev/null | awk '
    /^ \*\*\* / { installed = 1; next }
    /^     [^ ]/ { installed = 0 }
    installed && $2 ~ /:\/\// && !found { print $2, $3; found = 1 }') || origin=""
if [ -n "$origin" ]; then
    archive=${origin%% *}
    where=${origin#* }
    release=${where%/*}
    component=${where##*/}
else
    release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
    component=main
    archive=""
    [ -z "$release" ] ||
        archive=$(apt-get indextargets --format '$(REPO_URI)' "Codename: $release" \
            'Origin: Debian' 'Identifier: Packages' 2>/dev/null | head -n 1)
fi
archive=${RETRACE_DEBIAN_ARCHIVE:-$archive}
if [ -z "$release" ] || [ -z "$archive" ]; then
    echo "$me: $binary $version is in no archive of the system's apt sources, and" \
        "no Debian archive of the system's release${release:+ ($release)} is either;" \
        "set RETRACE_DEBIAN_ARCHIVE to its address" >&2
    exit 1
fi

apt_dir=$dest/apt
rm -rf "$apt_dir" "$tree"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
signed=""
[ -f "$keyring" ] && signed="[signed-by=$keyring] "
echo "deb-src ${signed}$archive $release $component" >"$apt_dir/sources.list"
apt_options=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=$(id -un)"
)
log=$apt_dir/apt.log
if ! apt-get "${apt_options[@]}" update >"$log" 2>&1; then
    echo "$me: apt-get update of the private deb-src list failed:" >&2
    cat "$log" >&2
    exit 1
fi
# An installed version that the archive has since replaced (a security update) is no longer
# there: then the archive's own of the same upstream release, whose tree has the same name.
if ! (cd "$dest" && apt-get "${apt_options[@]}" source "$package=$version") >>"$log" 2>&1 &&
    ! { (cd "$dest" && apt-get "${apt_options[@]}" source "$package") >>"$log" 2>&1 &&
        [ -d "$tree" ] && echo "$me: $version is no longer in the archive; took its newest" \
            "$package $upstream" >&2; }; then
    echo "$me: apt-get source $package=$version failed:" >&2
    cat "$log" >&2
    exit 1
fi
[ -f "$tree/$check" ] || {
    echo "$me: $tree lacks $check" >&2
    exit 1
}
touch "$stamp"
echo "$tree"
