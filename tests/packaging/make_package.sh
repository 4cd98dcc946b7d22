#!/usr/bin/env bash
# Builds the Debian package of a build folder into a fresh OUT_DIR and unpacks it into
# OUT_DIR/root, for the packaging tests that follow. Needs no network.
#
#   make_package.sh OUT_DIR CPACK_COMMAND CPACK_CONFIG
set -euo pipefail
out=$1 cpack=$2 config=$3

rm -rf "$out"
mkdir -p "$out"
timeout -k 10 240 "$cpack" --config "$config" -G DEB -B "$out/cpack" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log" >&2
    exit 1
}
shopt -s nullglob
debs=("$out"/cpack/*.deb)
if ((${#debs[@]} != 1)); then
    echo "make_package.sh: expected one .deb, found ${#debs[@]}" >&2
    exit 1
fi
mv "${debs[0]}" "$out/"
rm -rf "$out/cpack"
dpkg-deb -x "$out"/*.deb "$out/root"
echo "make_package.sh: built and unpacked $(basename "$out"/*.deb)"
