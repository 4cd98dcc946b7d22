#!/usr/bin/env bash
# Builds and runs every test suite twice: a normal build in build/, then an AddressSanitizer +
# UndefinedBehaviorSanitizer build in build-asan/ (without the window, whose Qt libraries are
# not instrumented). Stops at the first failure with a non-zero status.
# The vsftpd fixtures need root; run as root for the full suite.
set -euo pipefail
cd "$(dirname "$0")/.."

# Window tests use real widgets with no display.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# proftpd and pure-ftpd, unpacked, answer the checksum and listing tests; here their absence
# fails those tests rather than skipping them.
bash scripts/fetch-servers.sh build-servers
export SPEDORA_SERVERS=$PWD/build-servers SPEDORA_REQUIRE_SERVERS=1
# A test without a time limit of its own must not hang the whole run.
ctest_args=(--output-on-failure --timeout 300)

echo "== build/: RelWithDebInfo"
bash scripts/build.sh build
(cd build && ctest "${ctest_args[@]}")

echo "== build-asan/: AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DSPEDORA_SANITIZE=ON -DSPEDORA_WINDOW=OFF
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd build-asan && ctest "${ctest_args[@]}")
