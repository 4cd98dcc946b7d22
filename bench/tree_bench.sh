#!/usr/bin/env bash
# Trees: spedora-cli send -r and receive -r against lftp's mirror -R and mirror, each with its
# defaults but passive mode, through one anonymous vsftpd on loopback, plain and over TLS (login
# and data protected; vsftpd requires the data connections to reuse the control's TLS session).
# Two trees: SMALL_COUNT files of 4 KiB (1000) in ten folders, and BIG_COUNT files of BIG_MIB
# (20 of 50 MiB). Each figure is the median of RUNS whole-tree runs into an empty target.
# Run as root, alone (parallel work makes the figures lie):  bash bench/tree_bench.sh
#
# The tools ending in -p move PARALLEL (4) files at once: spedora-cli --parallel and lftp's
# mirror --parallel (TOOLS="spedora-cli-p lftp-p").
#
# Settings (environment): SMALL_COUNT=1000 BIG_COUNT=20 BIG_MIB=50 RUNS=3 PARALLEL=4
#   TOOLS="spedora-cli lftp" TREES="small big"
#   BUILD_DIR=<tree>/build-cli-rel (configured Release and built here unless BENCH_NO_BUILD=1),
#   BENCH_DIR=/tmp.
set -euo pipefail

TREE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SMALL_COUNT=${SMALL_COUNT:-1000}
BIG_COUNT=${BIG_COUNT:-20}
BIG_MIB=${BIG_MIB:-50}
RUNS=${RUNS:-3}
PARALLEL=${PARALLEL:-4}
TOOLS=${TOOLS:-spedora-cli lftp}
TREES=${TREES:-small big}
BUILD_DIR=${BUILD_DIR:-$TREE/build-cli-rel}
CLI=$BUILD_DIR/cli/spedora-cli

BENCH_NAME=tree_bench
die() { echo "$BENCH_NAME: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || die "vsftpd runs only as root"
for tool in vsftpd lftp openssl python3; do
  command -v "$tool" >/dev/null || die "missing $tool (see scripts/packages.txt)"
done
# shellcheck source=bench/bench_lib.sh
. "$TREE/bench/bench_lib.sh"
bench_build spedora-cli
bench_workdir

PLAIN_PORT=$(start_vsftpd plain)
TLS_PORT=$(start_vsftpd tls 0 1)

# The trees to send, here; the server's copies to receive are made by a first send.
mkdir -p "$WORK/local/small" "$WORK/local/big"
for ((i = 0; i < SMALL_COUNT; i++)); do
  folder=$WORK/local/small/d$((i % 10))
  mkdir -p "$folder"
  head -c 4096 /dev/urandom >"$folder/f$i.bin"
done
for ((i = 0; i < BIG_COUNT; i++)); do
  head -c $((BIG_MIB * 1024 * 1024)) /dev/urandom >"$WORK/local/big/f$i.bin"
done
chmod -R a+rX "$WORK/local"
for name in plain tls; do
  cp -a "$WORK/local/small" "$WORK/local/big" "$WORK/$name/pub/"
  chown -R ftp:ftp "$WORK/$name/pub"
done

# command_for TOOL DIRECTION TREE TLS: sets CMD for one whole-tree run and CLEAN, the target
# that is emptied before it.
command_for() {
  local tool=$1 direction=$2 tree=$3 tls=$4 port=$PLAIN_PORT name=plain
  [ "$tls" = 1 ] && { port=$TLS_PORT; name=tls; }
  local url=ftp://127.0.0.1:$port/pub
  local cli_tls=() lftp_set="set ftp:ssl-allow no; set ftp:passive-mode on;"
  if [ "$tls" = 1 ]; then
    cli_tls=(--tls=require --ca-file "$WORK/cert.pem")
    lftp_set="set ftp:passive-mode on; set ftp:ssl-force yes; set ftp:ssl-allow-anonymous yes;"
    lftp_set+=" set ftp:ssl-protect-data yes; set ssl:ca-file $WORK/cert.pem;"
  fi
  if [ "$direction" = send ]; then
    CLEAN=$WORK/$name/pub/up
    case $tool in
    spedora-cli) CMD=("$CLI" -q --passive --no-netrc "${cli_tls[@]}" send -r "$WORK/local/$tree" "$url/up/") ;;
    spedora-cli-p) CMD=("$CLI" -q --passive --no-netrc "${cli_tls[@]}" --parallel "$PARALLEL" send -r "$WORK/local/$tree" "$url/up/") ;;
    lftp) CMD=(lftp -c "$lftp_set open -p $port 127.0.0.1; mirror -R $WORK/local/$tree pub/up/$tree") ;;
    lftp-p) CMD=(lftp -c "$lftp_set open -p $port 127.0.0.1; mirror -R --parallel=$PARALLEL $WORK/local/$tree pub/up/$tree") ;;
    esac
  else
    CLEAN=$WORK/down
    case $tool in
    spedora-cli) CMD=("$CLI" -q --passive --no-netrc "${cli_tls[@]}" receive -r "$url/$tree/" "$WORK/down") ;;
    spedora-cli-p) CMD=("$CLI" -q --passive --no-netrc "${cli_tls[@]}" --parallel "$PARALLEL" receive -r "$url/$tree/" "$WORK/down") ;;
    lftp) CMD=(lftp -c "$lftp_set open -p $port 127.0.0.1; mirror pub/$tree $WORK/down/$tree") ;;
    lftp-p) CMD=(lftp -c "$lftp_set open -p $port 127.0.0.1; mirror --parallel=$PARALLEL pub/$tree $WORK/down/$tree") ;;
    esac
  fi
}

# Empties the target and writes back what the run before left dirty, so that no run pays for
# another's writes.
clean() {
  rm -rf "$CLEAN"
  mkdir -p "$CLEAN"
  chown ftp:ftp "$CLEAN"
  sync
}

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

printf '| %-13s | %-7s | %-22s | %-5s | %-10s |\n' tool job tree tls "median (s)"
printf '|%s|%s|%s|%s|%s|\n' --------------- --------- ------------------------ ------- ------------
for tree in $TREES; do
  label="$SMALL_COUNT x 4 KiB"
  [ "$tree" = big ] && label="$BIG_COUNT x $BIG_MIB MiB"
  for tls in 0 1; do
    for direction in send receive; do
      for tool in $TOOLS; do
        command_for "$tool" "$direction" "$tree" "$tls"
        times=()
        for _ in $(seq "$RUNS"); do
          clean
          start=$(date +%s%N)
          "${CMD[@]}" >"$WORK/run.log" 2>&1 ||
            die "$tool $direction $tree (tls $tls) failed: $(tail -5 "$WORK/run.log")"
          end=$(date +%s%N)
          times+=("$(awk -v ns=$((end - start)) 'BEGIN {printf "%.2f", ns / 1e9}')")
        done
        printf '| %-13s | %-7s | %-22s | %-5s | %-10s |\n' "$tool" "$direction" "$label" \
          "$([ "$tls" = 1 ] && echo yes || echo no)" "$(printf '%s\n' "${times[@]}" | median)"
      done
    done
  done
done
