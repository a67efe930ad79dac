#!/usr/bin/env bash
# Removes what `make install` installed: the files and links of its list (cmake --install's
# manifest of every file it wrote), then the folders of the program's own (named retrace) that
# are left empty, and the list. Nothing the list does not name is removed.
#
#   scripts/uninstall.sh BUILD/installed_files.txt
set -euo pipefail
manifest=${1:?usage: uninstall.sh BUILD/installed_files.txt}
if [ ! -f "$manifest" ]; then
    echo "uninstall: no $manifest: nothing is installed from this tree"
    exit 0
fi
removed=0
while IFS= read -r file || [ -n "$file" ]; do
    [ -n "$file" ] || continue
    case $file in
        /*) ;;
        *) echo "uninstall: $manifest lists a relative path, $file; not removing it" >&2; exit 1 ;;
    esac
    if [ -f "$file" ] || [ -L "$file" ]; then
        rm -f -- "$file"
        removed=$((removed + 1))
    fi
    # The program's own folders, once empty: lib/retrace, share/doc/retrace.
    dir=$(dirname -- "$file")
    if [ "$(basename -- "$dir")" = retrace ] && [ -d "$dir" ]; then
        rmdir --ignore-fail-on-non-empty -- "$dir"
    fi
done <"$manifest"
rm -f -- "$manifest"
echo "uninstall: removed $removed files listed in $manifest"
