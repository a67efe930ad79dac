#!/usr/bin/env bash
# Serves the built site on this machine only, for a look in a browser.
#
#   scripts/web-serve.sh WEB_DIR [PORT]
set -euo pipefail
dir=$(realpath "${1:?usage: web-serve.sh WEB_DIR [PORT]}")
port=${2:-8000}
if ! [[ $port =~ ^[0-9]{1,5}$ ]] || ((10#$port < 1 || 10#$port > 65535)); then
    echo "web-serve: the port is a number from 1 to 65535, not '$port'" >&2
    exit 1
fi
[ -f "$dir/index.html" ] || { echo "web-serve: no site in $dir (make web)" >&2; exit 1; }
# The server below reuses an address that only lingers from a closed connection; so does the probe.
probe='import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))'
if ! python3 -c "$probe" "$port" 2>/dev/null; then
    echo "web-serve: port $port is in use; choose another with WEB_PORT=8080 make web-serve" >&2
    exit 1
fi
echo "web-serve: http://127.0.0.1:$port/ (Ctrl+C stops it)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$dir"
