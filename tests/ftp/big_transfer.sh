#!/bin/sh
# Moves a file above 4 GiB through vsftpd in both directions, active and passive, and resumes
# a copy cut behind the 4 GiB mark. Needs root (vsftpd) and about 13 GiB free under $TMPDIR.
# Usage: tests/ftp/big_transfer.sh [build dir]   (default: build-ftp)
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-ftp}
ninja -C "$build" -j2 ftp_big_transfer
for mode in active passive; do
  "$build/tests/ftp/ftp_big_transfer" "$mode"
done
