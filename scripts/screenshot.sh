#!/usr/bin/env bash
# Builds the window, starts it on a virtual display at 96 dpi and saves a picture of it to
# docs/screenshot.png (the program grabs its own window when SPEDORA_SCREENSHOT names a file).
#
#   bash scripts/screenshot.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
cmake -S . -B "$build" -G Ninja -DSPEDORA_WINDOW=ON >/dev/null
cmake --build "$build" -j "${SPEDORA_JOBS:-2}" --target spedora
mkdir -p docs
SPEDORA_SCREENSHOT="$PWD/docs/screenshot.png" \
    xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$build/window/spedora"
echo "screenshot.sh: wrote docs/screenshot.png"
