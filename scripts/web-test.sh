#!/usr/bin/env bash
# The browser test: the built site in Debian's chromium, driven by playwright-core (installed
# from web/package-lock.json; no browser is ever downloaded), against NATIVE_BUILD's headless host;
# then in WebKitGTK through its WebDriver, on a virtual display when there is no display (the
# WebKit test skips, saying why, where the driver or the browser is missing).
#
#   scripts/web-test.sh NATIVE_BUILD WEB_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=$(realpath "${1:?usage: web-test.sh NATIVE_BUILD WEB_DIR}")
site=$(realpath "${2:?usage: web-test.sh NATIVE_BUILD WEB_DIR}")
for tool in node npm chromium; do
    command -v "$tool" >/dev/null || { echo "web-test: $tool is missing" >&2; exit 1; }
done
cd "$root/web"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ ! -f node_modules/playwright-core/package.json ] ||
    [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
fi
RETRACE_NATIVE_BUILD=$native RETRACE_WEB_SITE=$site node --test test/browser.test.mjs \
    test/issue-download.test.mjs test/reader.test.mjs
display=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    display=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
RETRACE_WEB_SITE=$site "${display[@]}" node --test test/webkit.test.mjs
