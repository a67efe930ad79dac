#!/usr/bin/env bash
# How long the page takes to reach each place of the issue from an address (#PLACE): from the
# click on the start screen to the first frame shown at the place (the keys to it play unpaced,
# silent and unseen; the time holds the sound's start and the program's start), in Debian's
# headless chromium. Every place at its first, middle and last line; medians of ROUNDS loads, the
# slowest place last. The figure asked of it: under a second for every place.
#
#   bench/page_places.sh [native build] [web site] [rounds]     (make build web first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
site=$(realpath "${2:-$root/build-web}")
rounds=${3:-3}
cd "$root/web"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
[ -f node_modules/playwright-core/package.json ] || npm ci --no-audit --no-fund --loglevel=error
# The places, as the program lists them when refusing an unknown one.
places=$( ("$build/retrace" --headless --open '?' 2>&1 || true) | sed -n 's/.*; the places: //p')
node "$root/bench/page_places.mjs" "$site" "$rounds" "$places"
