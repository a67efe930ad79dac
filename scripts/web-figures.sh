#!/usr/bin/env bash
# Figures of the web build for the README: size, load to first frame, CPU at the main menu.
#
#   scripts/web-figures.sh WEB_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
site=$(realpath "${1:?usage: web-figures.sh WEB_DIR}")
cd "$root/web"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
[ -f node_modules/playwright-core/package.json ] || npm ci --no-audit --no-fund --loglevel=error
node figures.mjs "$site"
