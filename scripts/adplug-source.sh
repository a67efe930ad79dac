#!/usr/bin/env bash
# Fetches the source package of the installed libadplug-dev into DEST with `apt-get source`,
# through a private source list and private apt state: the system's own apt configuration is read
# (for the archive's address) but never changed. Its OPL emulators are compiled into the native
# program (optimised) and into the web build.
#
#   scripts/adplug-source.sh DEST
#
# Prints the unpacked source directory. RETRACE_DEBIAN_ARCHIVE=URI overrides the archive address
# taken from the system's sources.
set -euo pipefail
dest=$(realpath -m "${1:?usage: adplug-source.sh DEST}")
release=bookworm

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

archive=${RETRACE_DEBIAN_ARCHIVE:-}
if [ -z "$archive" ]; then
    archive=$(apt-get indextargets --format '$(REPO_URI)' "Codename: $release" 'Origin: Debian' \
        'Identifier: Packages' 2>/dev/null | head -n 1)
fi
if [ -z "$archive" ]; then
    echo "adplug-source: no Debian $release archive in the system's apt sources;" \
        "set RETRACE_DEBIAN_ARCHIVE to its address" >&2
    exit 1
fi

apt_dir=$dest/apt
rm -rf "$apt_dir" "$tree"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
signed=""
[ -f "$keyring" ] && signed="[signed-by=$keyring] "
echo "deb-src ${signed}$archive $release main" >"$apt_dir/sources.list"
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
