#!/usr/bin/env bash
# Configures and builds one build folder: build.sh DIR [extra cmake options...]
# Two parallel jobs keep a small machine responsive; SPEDORA_JOBS overrides.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$dir" -j "${SPEDORA_JOBS:-2}"
