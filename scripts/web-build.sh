#!/usr/bin/env bash
# Builds the magazine as a static web site: the page, its script, the audio worklet, the .wasm and
# the OPL emulator's licence at the top of WEB_DIR. The asset tools run natively in NATIVE_BUILD
# (a configured native tree); the program's sources are compiled to WebAssembly by Debian's
# emscripten, offline, with the OPL emulators from the adplug source package.
#
#   scripts/web-build.sh NATIVE_BUILD WEB_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=$(realpath "${1:?usage: web-build.sh NATIVE_BUILD WEB_DIR}")
out=$(realpath -m "${2:?usage: web-build.sh NATIVE_BUILD WEB_DIR}")

# emscripten's JavaScript tools find acorn among Debian's node modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
for tool in emcmake emcc ninja; do
    command -v "$tool" >/dev/null || { echo "web-build: $tool is missing (make deps)" >&2; exit 1; }
done

# The embedded catalogue, the manifest's tables and the VGA font, written by the native tools.
ninja -C "$native" src/catalogue_data.cpp generated/issue/manifest.h \
    tools/vgafont/vga_font_data.cpp tools/vgafont/web_font_data.cpp tools/textpage/text_outlines.cpp

# The OPL emulators' source, where `make` keeps it (RETRACE_ADPLUG_DIR) or in the native tree.
adplug=$("$root/scripts/adplug-source.sh" "${RETRACE_ADPLUG_DIR:-$native/adplug}")

# The sources of the libraries the export writes with, for "Download the issue": the Debian
# packages of the native build's own.
sources=${RETRACE_WEB_SOURCES_DIR:-$native/debian-sources}
zlib=$("$root/scripts/debian-source.sh" zlib1g-dev "$sources/zlib" deflate.c)
png=$("$root/scripts/debian-source.sh" libpng-dev "$sources/png" png.c)
flac=$("$root/scripts/debian-source.sh" libflac-dev "$sources/flac" src/libFLAC/stream_encoder.c)
nettle=$("$root/scripts/debian-source.sh" nettle-dev "$sources/nettle" sha256.c)

# The web build's own CMake tree lives in the native tree: the site's folder holds the site
# alone, whatever serves it (a tree inside it once showed its CMakeCache.txt to every visitor).
tree=$native/web-build
if [ -f "$out/cmake/CMakeCache.txt" ]; then rm -rf "$out/cmake"; fi
emcmake cmake -S "$root/web" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DRETRACE_NATIVE_BUILD="$native" -DRETRACE_ADPLUG_SOURCE="$adplug" \
    -DRETRACE_SITE_DIR="$out" -DRETRACE_ZLIB_SOURCE="$zlib" -DRETRACE_PNG_SOURCE="$png" \
    -DRETRACE_FLAC_SOURCE="$flac" -DRETRACE_NETTLE_SOURCE="$nettle" >/dev/null
cmake --build "$tree"
echo "web-build: the site is in $out (index.html, retrace.js, retrace.wasm, retrace-audio.js," \
    "COPYING.adplug, and retrace-export.js, retrace-export.wasm, issue-worker.js," \
    "issue-download.js for Download the issue)"
