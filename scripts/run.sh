#!/usr/bin/env bash
# Builds the program in build/ and starts the transfer window. With no display at hand the
# window runs on a virtual one (xvfb-run), so it still starts on a bare server.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only the window and what it needs; the test suites are test.sh's business.
if ninja -C build -t query spedora >/dev/null 2>&1; then
    cmake --build build -j "${SPEDORA_JOBS:-2}" --target spedora
else
    cmake --build build -j "${SPEDORA_JOBS:-2}"
fi
window=build/window/spedora
if [[ ! -x $window ]]; then
    echo "run.sh: built; there is no window program ($window) to start yet." >&2
    exit 0
fi
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "run.sh: no display; starting the window on a virtual one (xvfb-run)." >&2
    exec xvfb-run -a "$window" "$@"
fi
exec "$window" "$@"
