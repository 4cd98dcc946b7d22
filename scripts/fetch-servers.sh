#!/usr/bin/env bash
# Unpacks Debian's proftpd (with its digest and TLS modules) and pure-ftpd into DIR (default
# build-servers/) for the tests that need their answers (checksums, MLSD listings). Both
# conflict with vsftpd as installed packages, so they are only unpacked, never installed;
# their libraries come from scripts/packages.txt. Needs root for apt-get download, like the
# rest of the set-up.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-servers}
if [ -x "$dir/usr/sbin/proftpd" ] && [ -x "$dir/usr/sbin/pure-ftpd" ] && [ -x "$dir/usr/bin/pure-pw" ]; then
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt runs its download as _apt, which must be able to write the folder.
chmod 0777 "$work"
(cd "$work" && apt-get download proftpd-core proftpd-mod-crypto pure-ftpd)
mkdir -p "$dir"
for deb in "$work"/*.deb; do
  dpkg -x "$deb" "$dir"
done
"$dir/usr/sbin/proftpd" --version
