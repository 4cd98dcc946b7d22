#!/usr/bin/env bash
# Starts an anonymous FTP server on 127.0.0.1 port 21 (the window's port) that serves a demo
# folder with a few sample files and accepts uploads, so that the window can send and receive
# at once. Stop it with Ctrl+C. Port 21 needs root.
#
#   bash scripts/demo-server.sh [FOLDER]     (default: a new folder under /tmp)
#
# The server is pyftpdlib: vsftpd refuses an anonymous top folder that its user can write, and
# the window stores a sent file under its bare name, in the top folder.
set -euo pipefail

dir=${1:-$(mktemp -d /tmp/spedora-demo.XXXXXX)}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# Sample files of our own: a short text, and two binaries big enough to watch the gauge.
printf 'Ciao da Spedora!\nQuesto file arriva dal server di prova.\n' >"$dir/benvenuto.txt"
head -c $((1 << 20)) /dev/urandom >"$dir/file.zip"
head -c $((50 << 20)) /dev/urandom >"$dir/grande.bin"

cat <<INFO
Spedora demo FTP server: anonymous, on 127.0.0.1 port 21, serving $dir
  In the window, type 127.0.0.1 into the host box ("Indirizzo IP"), then
  - send:    "&Seleziona il file da inviare", pick any file, "&Invia"; it lands in $dir
  - receive: "&Ricevi" and one of: benvenuto.txt, file.zip, grande.bin
             (the file is written into the window's current folder; a partial one is resumed)
  Ctrl+C stops the server.
INFO

exec /usr/bin/python3 -W ignore::RuntimeWarning -m pyftpdlib --interface=127.0.0.1 --port=21 --write --directory="$dir"
