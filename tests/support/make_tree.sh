# Sourced by the scripts that run make's targets on a build tree, after they define fail and work.
# make_tree_only NAME BUILD exits 77 unless make itself configured BUILD: on any other tree (a
# packager's plain cmake tree, another generator) make would install packages, fetch the
# emulators' source and reconfigure the tree.
make_tree_only() {
    if ! [ -f "$2/build.ninja" ] || ! grep -q '^RETRACE_WERROR:BOOL=ON' "$2/CMakeCache.txt"; then
        echo "$1: $2 is not a tree of make's own; skipped"
        exit 77
    fi
}

# writes_video RETRACE: an installed program finds its video encoder's library and writes a video.
writes_video() {
    printf '+1s Enter\n' >"$work/video-keys.txt"
    local code=0
    "$1" --headless --until 1 --keys "$work/video-keys.txt" --video "$work/run.mkv" \
        >"$work/video-out" 2>&1 || code=$?
    [ "$code" -eq 124 ] && [ -s "$work/run.mkv" ] ||
        fail "$1 wrote no video ($code): $(cat "$work/video-out")"
}
