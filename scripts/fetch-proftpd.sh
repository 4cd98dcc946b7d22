#!/usr/bin/env bash
# Unpacks Debian's proftpd (with its digest and TLS modules) into DIR (default build-proftpd/)
# for the tests that check transfers against a server's own checksum. proftpd conflicts with
# vsftpd as an installed package, so it is only unpacked, never installed; its libraries come
# from scripts/packages.txt. Needs root for apt-get download, like the rest of the set-up.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-proftpd}
if [ -x "$dir/usr/sbin/proftpd" ]; then
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt runs its download as _apt, which must be able to write the folder.
chmod 0777 "$work"
(cd "$work" && apt-get download proftpd-core proftpd-mod-crypto)
mkdir -p "$dir"
for deb in "$work"/*.deb; do
  dpkg -x "$deb" "$dir"
done
"$dir/usr/sbin/proftpd" --version
