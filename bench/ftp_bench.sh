#!/usr/bin/env bash
# Throughput benchmark: spedora-cli against curl and lftp on one local vsftpd, and the window
# against spedora-cli. Run as root from anywhere:  bash bench/ftp_bench.sh
#
# First, full speed: a SIZE_MIB file (1 GiB) downloaded and uploaded in active and passive
# mode by each tool, RUNS times, interleaved (each run visits every case, the tools in a
# rotating order). Second, waiting: a SLOW_MIB file through a vsftpd limited to SLOW_RATE
# bytes/s, received and sent SLOW_RUNS times; what counts there is the CPU used while waiting.
# Every figure is a median; wall time, CPU time (user + sys) and peak RSS come from
# /usr/bin/time. Each download goes to a fresh file name and is deleted afterwards, so the page
# cache treats all tools alike; the peers are held to plain PASV/PORT like spedora-cli.
#
# Third, FTPS: the SIZE_MIB file downloaded and uploaded in passive mode through a vsftpd that
# requires TLS on login and data (with session reuse), against curl --ssl-reqd and lftp forcing
# TLS, all checking the server's self-signed certificate.
#
# Fourth, what a TLS start costs: STARTS (20) receives of 1 KiB from that server, spedora-cli
# against curl, mean CPU time each.
#
# Fifth, checksums: the SIZE_MIB file downloaded and uploaded in passive mode through proftpd
# with its digest module (unpacked by scripts/fetch-servers.sh), spedora-cli checking with
# SHA-256 (--verify require, so an unchecked run fails) and with --verify off, curl and lftp
# (which do not verify), and the server's own time to answer HASH (SHA-256) for the file,
# asked alone on a session of its own; all interleaved, RUNS times.
#
# Settings (environment): SIZE_MIB=1024 RUNS=5 SLOW_MIB=32 SLOW_RATE=4194304 SLOW_RUNS=3
#   BUILD_DIR=<tree>/build-cli-rel (configured Release with the window and built here unless
#   BENCH_NO_BUILD=1), BENCH_DIR=/tmp (where the data lives),
#   PARTS="fast slow tls tlsstart verify", STARTS=20.
set -euo pipefail

TREE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SIZE_MIB=${SIZE_MIB:-1024}
RUNS=${RUNS:-5}
SLOW_MIB=${SLOW_MIB:-32}
SLOW_RATE=${SLOW_RATE:-4194304}
SLOW_RUNS=${SLOW_RUNS:-3}
BUILD_DIR=${BUILD_DIR:-$TREE/build-cli-rel}
PARTS=${PARTS:-"fast slow tls tlsstart verify"}

CLI=$BUILD_DIR/cli/spedora-cli
WINDOW=$BUILD_DIR/bench/spedora-window-bench

BENCH_NAME=ftp_bench
die() { echo "$BENCH_NAME: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || die "vsftpd runs only as root"
for tool in vsftpd curl lftp /usr/bin/time /usr/bin/python3 ss openssl; do
  command -v "$tool" >/dev/null || die "missing $tool (see scripts/packages.txt)"
done

if [ "${BENCH_NO_BUILD:-0}" != 1 ]; then
  echo "Building spedora-cli and the window driver (Release) in $BUILD_DIR ..."
  cmake -S "$TREE" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPEDORA_WINDOW=ON >/dev/null
  ninja -C "$BUILD_DIR" -j2 spedora-cli spedora-window-bench >/dev/null
fi
[ -x "$CLI" ] || die "no $CLI"
HAVE_WINDOW=0
[ -x "$WINDOW" ] && HAVE_WINDOW=1

# shellcheck source=bench/bench_lib.sh
. "$TREE/bench/bench_lib.sh"
bench_workdir

# The command line of one transfer. Sets CMD (an array) and CWD.
# build_command TOOL DIRECTION MODE PORT REMOTE LOCAL
build_command() {
  local tool=$1 direction=$2 mode=$3 port=$4 remote=$5 local=$6 passive=""
  local url=ftp://127.0.0.1:$port/$remote curlmode lftpmode
  [ "$mode" = passive ] && passive=--passive
  if [ "$mode" = passive ]; then curlmode=(--disable-epsv); lftpmode=on
  else curlmode=(-P 127.0.0.1 --disable-eprt); lftpmode=off; fi
  local lftpset="set ftp:ssl-allow no; set ftp:passive-mode $lftpmode; set ftp:prefer-epsv no;"
  local tlsopts=() curltls=()
  if [ "${TLS_CASE:-0}" = 1 ]; then
    tlsopts=(--tls=require --ca-file "$WORK/cert.pem")
    curltls=(--ssl-reqd --cacert "$WORK/cert.pem")
    lftpset="set ftp:ssl-force yes; set ftp:ssl-allow-anonymous yes; set ftp:ssl-protect-data yes;"
    lftpset+=" set ssl:ca-file $WORK/cert.pem;"
    lftpset+=" set ssl:verify-certificate yes; set ftp:passive-mode $lftpmode; set ftp:prefer-epsv no;"
  fi
  lftpset+=" set net:max-retries 1; set net:timeout 30; set xfer:clobber on; open -p $port 127.0.0.1;"
  CWD=$WORK
  case "$tool/$direction" in
    spedora/download) CMD=("$CLI" -q -p "$port" $passive "${tlsopts[@]}" --no-resume receive 127.0.0.1 "$remote" "$local") ;;
    spedora/upload) CMD=("$CLI" -q -p "$port" $passive "${tlsopts[@]}" send 127.0.0.1 "$local" "$remote") ;;
    spedora-verify/download) CMD=("$CLI" -q -p "$port" $passive --verify require --no-resume receive 127.0.0.1 "$remote" "$local") ;;
    spedora-verify/upload) CMD=("$CLI" -q -p "$port" $passive --verify require send 127.0.0.1 "$local" "$remote") ;;
    spedora-noverify/download) CMD=("$CLI" -q -p "$port" $passive --verify off --no-resume receive 127.0.0.1 "$remote" "$local") ;;
    spedora-noverify/upload) CMD=("$CLI" -q -p "$port" $passive --verify off send 127.0.0.1 "$local" "$remote") ;;
    # The server's own hashing, asked alone: one HASH on a session of its own.
    server/hash) CMD=(/usr/bin/python3 -c "
import ftplib
f = ftplib.FTP(); f.connect('127.0.0.1', $port); f.login('anonymous', 'bench@example.org')
f.sendcmd('OPTS HASH SHA-256'); print(f.sendcmd('HASH $remote')); f.quit()") ;;
    curl/download) CMD=(curl -sS "${curlmode[@]}" "${curltls[@]}" -o "$local" "$url") ;;
    curl/upload) CMD=(curl -sS "${curlmode[@]}" "${curltls[@]}" -T "$local" "$url") ;;
    lftp/download) CMD=(lftp -c "$lftpset get $remote -o $local") ;;
    lftp/upload) CMD=(lftp -c "$lftpset put $local -o $remote") ;;
    # The window receives into its folder, under the remote name's last part.
    window/download)
      CWD=$(dirname "$(dirname "$local")")
      CMD=(env QT_QPA_PLATFORM=offscreen "$WINDOW" 127.0.0.1 "$port" "$mode" receive "$remote") ;;
    window/upload)
      CMD=(env QT_QPA_PLATFORM=offscreen "$WINDOW" 127.0.0.1 "$port" "$mode" send "$local" "$remote") ;;
    *) die "no command for $tool/$direction" ;;
  esac
}

RESULTS=$WORK/results.tsv
: >"$RESULTS"

# measure PART CASE TOOL EXPECTED_BYTES CHECK_PATH: runs CMD in CWD under /usr/bin/time and
# appends "part case tool wall user sys maxrss_kib ok" to the results.
measure() {
  local part=$1 case=$2 tool=$3 bytes=$4 check=$5 ok=1 wall user sys rss
  if ! (cd "$CWD" && /usr/bin/time -f "%e %U %S %M" -o "$WORK/time.txt" "${CMD[@]}" \
        >"$WORK/tool.log" 2>&1); then
    ok=0
    echo "  FAILED: $tool $case: $(tail -3 "$WORK/tool.log" | tr '\n' ' ')" >&2
  fi
  if [ "$ok" = 1 ] && [ "$(stat -c %s "$check" 2>/dev/null || echo -1)" != "$bytes" ]; then
    ok=0
    echo "  FAILED: $tool $case: $check has $(stat -c %s "$check" 2>/dev/null || echo no) bytes, not $bytes" >&2
  fi
  read -r wall user sys rss < <(tail -1 "$WORK/time.txt")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$part" "$case" "$tool" "$wall" "$user" "$sys" "$rss" "$ok" >>"$RESULTS"
  printf '  %-22s %-8s %7.2f s wall %6.2f s cpu %7d KiB\n' "$case" "$tool" "$wall" \
    "$(awk "BEGIN { print $user + $sys }")" "$rss"
}

# run_case PART SERVER_NAME PORT DIRECTION MODE TOOL RUN FILE MIB
run_case() {
  local part=$1 server=$2 port=$3 direction=$4 mode=$5 tool=$6 run=$7 file=$8 mib=$9
  local bytes=$((mib * 1024 * 1024)) name=$tool-$mode-$run.bin local remote check
  if [ "$direction" = download ]; then
    mkdir -p "$WORK/dl/$name/pub"
    local=$WORK/dl/$name/pub/$file
    remote=pub/$file
    check=$local
    # The window lands a file in its folder under the remote path's last part.
    [ "$tool" = window ] && check=$WORK/dl/$name/$file
  else
    local=$WORK/$server/pub/$file
    remote=pub/up-$name
    check=$WORK/$server/pub/up-$name
  fi
  build_command "$tool" "$direction" "$mode" "$port" "$remote" "$local"
  measure "$part" "$direction $mode" "$tool" "$bytes" "$check"
  rm -rf "$WORK/dl/$name" "$WORK/$server/pub/up-$name"
}

TOOLS=(spedora curl lftp)

if [[ " $PARTS " == *" fast "* ]]; then
  FAST_PORT=$(start_vsftpd fast)
  echo "vsftpd on 127.0.0.1:$FAST_PORT; making a $SIZE_MIB MiB file ..."
  make_file "$WORK/fast/pub/big.bin" "$SIZE_MIB"
  for ((run = 1; run <= RUNS; run++)); do
    echo "Full speed, run $run of $RUNS"
    for case in "download active" "download passive" "upload active" "upload passive"; do
      read -r direction mode <<<"$case"
      # Rotating order, so that no tool always runs right after the same one.
      tools=("${TOOLS[@]:run % 3}" "${TOOLS[@]:0:run % 3}")
      [ "$HAVE_WINDOW" = 1 ] && [ "$case" = "download active" ] && tools+=(window)
      for tool in "${tools[@]}"; do
        run_case fast fast "$FAST_PORT" "$direction" "$mode" "$tool" "$run" big.bin "$SIZE_MIB"
      done
    done
  done
fi

if [[ " $PARTS " == *" slow "* ]]; then
  SLOW_PORT=$(start_vsftpd slow "$SLOW_RATE")
  echo "vsftpd limited to $SLOW_RATE bytes/s on 127.0.0.1:$SLOW_PORT; $SLOW_MIB MiB file"
  make_file "$WORK/slow/pub/mid.bin" "$SLOW_MIB"
  for ((run = 1; run <= SLOW_RUNS; run++)); do
    echo "Rate-limited, run $run of $SLOW_RUNS"
    tools=("${TOOLS[@]}")
    [ "$HAVE_WINDOW" = 1 ] && tools+=(window)
    for direction in download upload; do
      for tool in "${tools[@]}"; do
        run_case slow slow "$SLOW_PORT" "$direction" active "$tool" "$run" mid.bin "$SLOW_MIB"
      done
    done
  done
fi

if [[ " $PARTS " == *" tls "* ]]; then
  TLS_PORT=$(start_vsftpd tls 0 1)
  echo "vsftpd requiring TLS on 127.0.0.1:$TLS_PORT; making a $SIZE_MIB MiB file ..."
  make_file "$WORK/tls/pub/big.bin" "$SIZE_MIB"
  TLS_CASE=1
  for ((run = 1; run <= RUNS; run++)); do
    echo "FTPS, run $run of $RUNS"
    for case in "download passive" "upload passive"; do
      read -r direction mode <<<"$case"
      tools=("${TOOLS[@]:run % 3}" "${TOOLS[@]:0:run % 3}")
      for tool in "${tools[@]}"; do
        run_case tls tls "$TLS_PORT" "$direction" "$mode" "$tool" "$run" big.bin "$SIZE_MIB"
      done
    done
  done
  TLS_CASE=0
fi

# What one TLS start costs: a 1 KiB FTPS receive, where the handshake and the trust set-up are
# nearly all of the work. Mean CPU time (user + sys) per receive, spedora-cli against curl.
if [[ " $PARTS " == *" tlsstart "* ]]; then
  [ -n "${TLS_PORT:-}" ] || TLS_PORT=$(start_vsftpd tls 0 1)
  head -c 1024 /dev/urandom >"$WORK/tls/pub/small.bin"
  chown ftp:ftp "$WORK/tls/pub/small.bin"
  TLS_CASE=1
  echo "TLS start: ${STARTS:-20} receives of 1 KiB per tool"
  for ((run = 1; run <= ${STARTS:-20}; run++)); do
    for tool in spedora curl; do
      build_command "$tool" download passive "$TLS_PORT" pub/small.bin "$WORK/small-$tool.bin"
      measure tlsstart "download 1 KiB" "$tool" 1024 "$WORK/small-$tool.bin" >/dev/null
      rm -f "$WORK/small-$tool.bin"
    done
  done
  TLS_CASE=0
  awk -F'\t' '$1 == "tlsstart" && $8 == 1 { cpu[$3] += $5 + $6; n[$3]++ }
    END { for (t in cpu) printf "  TLS start, 1 KiB FTPS receive: %-8s %5.1f ms CPU (mean of %d)\n",
          t, 1000 * cpu[t] / n[t], n[t] }' "$RESULTS"
fi

# start_proftpd NAME: an anonymous proftpd with its digest module on 127.0.0.1 serving
# $WORK/NAME/pub; prints its port.
start_proftpd() {
  local name=$1 root=$WORK/$1 port pasv prog=$TREE/build-servers/usr/sbin/proftpd
  [ -x "$prog" ] || bash "$TREE/scripts/fetch-servers.sh" "$TREE/build-servers" >&2
  mkdir -p "$root/pub"
  chmod 755 "$root"
  chown ftp:ftp "$root/pub"
  port=$(free_ports)
  pasv=$(free_ports 50)
  printf '%s\n' "ServerType standalone" "DefaultServer on" "Port $port" \
    "DefaultAddress 127.0.0.1" "SocketBindTight on" "UseIPv6 off" "User root" "Group root" \
    "AuthOrder mod_auth_unix.c" "ModulePath $TREE/build-servers/usr/lib/proftpd" \
    "LoadModule mod_digest.c" "PidFile $WORK/$name.proftpd.pid" \
    "ScoreboardFile $WORK/$name.scoreboard" "DelayTable none" "WtmpLog off" \
    "TransferLog none" "UseReverseDNS off" "SystemLog $WORK/$name.system.log" \
    "PassivePorts $pasv $((pasv + 49))" "DigestEngine on" "<Anonymous $root>" "User ftp" \
    "Group nogroup" "UserAlias anonymous ftp" "RequireValidShell off" "AllowOverwrite on" \
    "<Limit WRITE>" "AllowAll" "</Limit>" "</Anonymous>" >"$WORK/$name.conf"
  launch_server "$name" "$port" "$prog" --nodaemon --config "$WORK/$name.conf"
}

if [[ " $PARTS " == *" verify "* ]]; then
  VERIFY_PORT=$(start_proftpd verify)
  echo "proftpd with its digest module on 127.0.0.1:$VERIFY_PORT; making a $SIZE_MIB MiB file ..."
  make_file "$WORK/verify/pub/big.bin" "$SIZE_MIB"
  VTOOLS=(spedora-verify spedora-noverify curl lftp)
  for ((run = 1; run <= RUNS; run++)); do
    echo "Checksums, run $run of $RUNS"
    for direction in download upload; do
      tools=("${VTOOLS[@]:run % 4}" "${VTOOLS[@]:0:run % 4}")
      for tool in "${tools[@]}"; do
        run_case verify verify "$VERIFY_PORT" "$direction" passive "$tool" "$run" big.bin "$SIZE_MIB"
      done
    done
    build_command server hash passive "$VERIFY_PORT" pub/big.bin "$WORK/verify/pub/big.bin"
    measure verify "HASH alone" server "$((SIZE_MIB * 1024 * 1024))" "$WORK/verify/pub/big.bin"
  done
fi

echo
[ "$HAVE_WINDOW" = 1 ] || echo "(no window driver at $WINDOW: window rows skipped)"
/usr/bin/python3 "$TREE/bench/bench_report.py" "$RESULTS" "$SIZE_MIB" "$SLOW_MIB"
