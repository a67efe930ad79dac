#!/usr/bin/env bash
# Fetches the source package of the installed libadplug-dev into DEST (debian-source.sh): its OPL
# emulators are compiled into the native program (optimised) and into the web build.
#
#   scripts/adplug-source.sh DEST
set -euo pipefail
exec "$(dirname "$0")/debian-source.sh" libadplug-dev "${1:?usage: adplug-source.sh DEST}" \
    src/nukedopl.c
