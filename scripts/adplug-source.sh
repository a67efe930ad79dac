#!/usr/bin/env bash
# Fetches the source package of the installed libadplug-dev into DEST with `apt-get source`,
# through a private source list and private apt state: the system's own apt configuration is read
# (for the archive's address) but never changed. Its OPL emulators are compiled into the native
# program (optimised) and into the web build.
#
#   scripts/adplug-source.sh DEST
#
# Prints the unpacked source directory. The source comes from the archive and distribution the
# installed package came from; RETRACE_DEBIAN_ARCHIVE=URI overrides the archive's address.
set -euo pipefail
dest=$(realpath -m "${1:?usage: adplug-source.sh DEST}")

version=$(dpkg-query -W -f='${source:Version}' libadplug-dev 2>/dev/null) || {
    echo "adplug-source: libadplug-dev is not installed (make deps)" >&2
    exit 1
}
package=$(dpkg-query -W -f='${source:Package}' libadplug-dev)
upstream=${version#*:}
upstream=${upstream%-*}
tree=$dest/$package-$upstream
stamp=$dest/.fetched-$package-$version
if [ -f "$stamp" ] && [ -d "$tree/src" ]; then
    echo "$tree"
    exit 0
fi

# apt-cache policy lists, under the installed version, each archive of the system's sources that
# holds it, as "priority URI distribution/component arch Packages". A package installed from a
# file has none: then the system's own release, in its Debian archive.
origin=$(LC_ALL=C apt-cache policy libadplug-dev 2>/dev/null | awk '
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
    echo "adplug-source: libadplug-dev $version is in no archive of the system's apt sources, and" \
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
    echo "adplug-source: apt-get update of the private deb-src list failed:" >&2
    cat "$log" >&2
    exit 1
fi
if ! (cd "$dest" && apt-get "${apt_options[@]}" source "$package=$version") >>"$log" 2>&1; then
    echo "adplug-source: apt-get source $package=$version failed:" >&2
    cat "$log" >&2
    exit 1
fi
[ -f "$tree/COPYING" ] && [ -f "$tree/src/nukedopl.c" ] || {
    echo "adplug-source: $tree lacks COPYING or src/nukedopl.c" >&2
    exit 1
}
touch "$stamp"
echo "$tree"
