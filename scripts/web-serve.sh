#!/usr/bin/env bash
# Serves the built site on this machine only, for a look in a browser.
#
#   scripts/web-serve.sh WEB_DIR [PORT]
set -euo pipefail
dir=$(realpath "${1:?usage: web-serve.sh WEB_DIR [PORT]}")
port=${2:-8000}
[ -f "$dir/index.html" ] || { echo "web-serve: no site in $dir (make web)" >&2; exit 1; }
echo "web-serve: http://127.0.0.1:$port/ (Ctrl+C stops it)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$dir"
