#!/usr/bin/env bash
# Installs the missing Debian packages of the named package lists of deps/ (every list when none
# is named), through apt-get as root or through sudo. Quiet and quick when everything is there.
#
#   scripts/install-deps.sh [LIST...]            e.g. scripts/install-deps.sh program test
#   scripts/install-deps.sh --print [LIST...]    prints the lists' packages instead, one a line
#
# A list holds one package a line; a second word names a command that, found on the PATH, stands
# for the package.
set -euo pipefail
cd "$(dirname "$0")/.."
print=false
if [ "${1:-}" = --print ]; then
    print=true
    shift
fi
lists=("$@")
[ ${#lists[@]} -gt 0 ] || mapfile -t lists < <(ls deps)
files=()
for list in "${lists[@]}"; do
    [ -f "deps/$list" ] || { echo "install-deps: there is no package list deps/$list" >&2; exit 1; }
    files+=("deps/$list")
done
mapfile -t entries < <(cat "${files[@]}" | grep -v '^\s*#' | grep -v '^\s*$' | sort -u)
if $print; then
    printf '%s\n' "${entries[@]}" | awk '{ print $1 }' | sort -u
    exit 0
fi
missing=()
for entry in "${entries[@]}"; do
    read -r p command _ <<<"$entry"
    [ -n "$command" ] && command -v "$command" >/dev/null && continue
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing missing packages (${lists[*]}): ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "error: these Debian packages are missing and I can neither run apt-get as root nor use sudo:" >&2
    echo "  ${missing[*]}" >&2
    echo "Install them (apt-get install ${missing[*]}) and run make again." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
