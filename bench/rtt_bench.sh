#!/usr/bin/env bash
# Round trips as a user far from the server feels them: a 1 KiB receive and send through a
# vsftpd made RTT_MS away by bench/delay_proxy.py (control and passive data connections alike),
# plain and over TLS (explicit, data protected, the server's certificate checked), by
# spedora-cli, curl and lftp, each with its defaults for the job but passive mode: the proxy
# carries passive data connections only (an active one would skip the delay). Every figure is
# a median of RUNS; "exchanges" are the round trips the client waited for, counted in the
# proxy. The TCP handshakes' own round trips are not in the delay (a connect completes at once
# on loopback), so the times are below what a real link gives by one RTT a connection.
# Run as root from anywhere:  bash bench/rtt_bench.sh
#
# A second part sends and receives a tree of TREE_FILES files of 4 KiB (100) with spedora-cli's
# send -r and receive -r and lftp's mirror -R and mirror, TREE_RUNS times (1: each run takes
# seconds of round trips). A third part ("parallel") moves the same tree over PARALLEL (4)
# logins at once: spedora-cli --parallel beside lftp's mirror --parallel.
# Settings (environment): RTT_MS=40 RUNS=5 TREE_FILES=100 TREE_RUNS=1 PARALLEL=4
#   PARTS="small tree parallel"
#   BUILD_DIR=<tree>/build-cli-rel (configured Release and built here unless BENCH_NO_BUILD=1),
#   BENCH_DIR=/tmp.
set -euo pipefail

TREE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RTT_MS=${RTT_MS:-40}
RUNS=${RUNS:-5}
TREE_FILES=${TREE_FILES:-100}
TREE_RUNS=${TREE_RUNS:-1}
PARALLEL=${PARALLEL:-4}
PARTS=${PARTS:-small tree parallel}
BUILD_DIR=${BUILD_DIR:-$TREE/build-cli-rel}
CLI=$BUILD_DIR/cli/spedora-cli
FAR=127.0.0.2 # where the proxy listens: the server as the clients see it

BENCH_NAME=rtt_bench
die() { echo "$BENCH_NAME: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || die "vsftpd runs only as root"
for tool in vsftpd curl lftp /usr/bin/python3 ss openssl; do
  command -v "$tool" >/dev/null || die "missing $tool (see scripts/packages.txt)"
done
# shellcheck source=bench/bench_lib.sh
. "$TREE/bench/bench_lib.sh"
bench_build spedora-cli
bench_workdir

PASV_ADDRESS=$FAR
PLAIN_PORT=$(start_vsftpd plain)
TLS_PORT=$(start_vsftpd tls 0 1)
for name in plain tls; do
  head -c 1024 /dev/urandom >"$WORK/$name/pub/small.bin"
  chmod 644 "$WORK/$name/pub/small.bin"
done
head -c 1024 /dev/urandom >"$WORK/up.bin"
mkdir -p "$WORK/tree"
for ((i = 0; i < TREE_FILES; i++)); do head -c 4096 /dev/urandom >"$WORK/tree/f$i.bin"; done
chmod -R a+rX "$WORK/tree"
for name in plain tls; do
  cp -a "$WORK/tree" "$WORK/$name/pub/"
  chown -R ftp:ftp "$WORK/$name/pub/tree"
done

# The proxy: each server's control port and its passive ports, on $FAR.
ports=$PLAIN_PORT,$(cat "$WORK/plain.pasv")-$(($(cat "$WORK/plain.pasv") + 49))
ports+=,$TLS_PORT,$(cat "$WORK/tls.pasv")-$(($(cat "$WORK/tls.pasv") + 49))
STATS=$WORK/proxy.stats
/usr/bin/python3 "$TREE/bench/delay_proxy.py" --rtt-ms "$RTT_MS" --listen $FAR \
  --target 127.0.0.1 --ports "$ports" --stats "$STATS" >"$WORK/proxy.out" 2>&1 &
PROXY=$!
echo $PROXY >"$WORK/proxy.pid"
for _ in $(seq 100); do grep -q READY "$WORK/proxy.out" 2>/dev/null && break; sleep 0.05; done
grep -q READY "$WORK/proxy.out" || die "the proxy did not start: $(cat "$WORK/proxy.out")"

# proxy_count: asks the proxy for its counts since the last call into COUNTS: "connections
# exchanges".
SEQ=0
COUNTS=""
proxy_count() {
  SEQ=$((SEQ + 1))
  kill -USR1 $PROXY
  for _ in $(seq 500); do
    if grep -q "^seq $SEQ " "$STATS" 2>/dev/null; then
      COUNTS=$(awk '{print $4, $6}' "$STATS")
      return
    fi
    sleep 0.01
  done
  die "the proxy did not report: $(cat "$WORK/proxy.out")"
}

# command_for TOOL DIRECTION TLS: sets CMD (an array) for one transfer.
command_for() {
  local tool=$1 direction=$2 tls=$3 port=$PLAIN_PORT
  [ "$tls" = 1 ] && port=$TLS_PORT
  local url=ftp://$FAR:$port/pub
  local cli_tls=() curl_tls=() lftp_set="set ftp:ssl-allow no;"
  if [ "$tls" = 1 ]; then
    cli_tls=(--tls=require --ca-file "$WORK/cert.pem")
    curl_tls=(--ssl-reqd --cacert "$WORK/cert.pem")
    lftp_set="set ftp:ssl-force yes; set ftp:ssl-allow-anonymous yes;"
    lftp_set+=" set ftp:ssl-protect-data yes; set ssl:ca-file $WORK/cert.pem;"
  fi
  case $tool/$direction in
  spedora-cli/receive) CMD=("$CLI" -q --passive --no-netrc "${cli_tls[@]}" receive "$url/small.bin" "$WORK/got.bin") ;;
  spedora-cli/send) CMD=("$CLI" -q --passive --no-netrc "${cli_tls[@]}" send "$WORK/up.bin" "$url/") ;;
  curl/receive) CMD=(curl -s "${curl_tls[@]}" -o "$WORK/got.bin" "$url/small.bin") ;;
  curl/send) CMD=(curl -s "${curl_tls[@]}" -T "$WORK/up.bin" "$url/") ;;
  lftp/receive) CMD=(lftp -c "$lftp_set open -p $port $FAR; get pub/small.bin -o $WORK/got.bin") ;;
  lftp/send) CMD=(lftp -c "$lftp_set open -p $port $FAR; put $WORK/up.bin -o pub/up-lftp.bin") ;;
  spedora-cli/tree-send) CMD=("$CLI" -q --passive --no-netrc "${cli_tls[@]}" send -r "$WORK/tree" "$url/up/") ;;
  spedora-cli/tree-receive) CMD=("$CLI" -q --passive --no-netrc "${cli_tls[@]}" receive -r "$url/tree/" "$WORK/down") ;;
  lftp/tree-send) CMD=(lftp -c "$lftp_set open -p $port $FAR; mirror -R $WORK/tree pub/up/tree") ;;
  lftp/tree-receive) CMD=(lftp -c "$lftp_set open -p $port $FAR; mirror pub/tree $WORK/down/tree") ;;
  spedora-cli-p/tree-send) CMD=("$CLI" -q --passive --no-netrc "${cli_tls[@]}" --parallel "$PARALLEL" send -r "$WORK/tree" "$url/up/") ;;
  spedora-cli-p/tree-receive) CMD=("$CLI" -q --passive --no-netrc "${cli_tls[@]}" --parallel "$PARALLEL" receive -r "$url/tree/" "$WORK/down") ;;
  lftp-p/tree-send) CMD=(lftp -c "$lftp_set open -p $port $FAR; mirror -R --parallel=$PARALLEL $WORK/tree pub/up/tree") ;;
  lftp-p/tree-receive) CMD=(lftp -c "$lftp_set open -p $port $FAR; mirror --parallel=$PARALLEL pub/tree $WORK/down/tree") ;;
  esac
}

# Empties what a tree run fills: the server's up/ folders and the local down/.
clean_trees() {
  rm -rf "$WORK/down" "$WORK/plain/pub/up" "$WORK/tls/pub/up"
  mkdir -p "$WORK/down" "$WORK/plain/pub/up" "$WORK/tls/pub/up"
  chown ftp:ftp "$WORK/plain/pub/up" "$WORK/tls/pub/up"
}

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

printf '| %-11s | %-12s | %-5s | %-10s | %-9s | %-11s |\n' tool job tls "median (s)" exchanges connections
printf '|%s|%s|%s|%s|%s|%s|\n' ------------- -------------- ------- ------------ ----------- -------------
# table JOBS TOOLS RUNS: one row a tool, job and TLS mode.
table() {
  local jobs=$1 tools=$2 runs=$3
  for tls in 0 1; do
    for direction in $jobs; do
      for tool in $tools; do
        command_for "$tool" "$direction" "$tls"
        times=()
        for _ in $(seq "$runs"); do
          rm -f "$WORK/got.bin"
          clean_trees
          proxy_count
          start=$(date +%s%N)
          "${CMD[@]}" >"$WORK/run.log" 2>&1 || die "$tool $direction (tls $tls) failed: $(cat "$WORK/run.log")"
          end=$(date +%s%N)
          proxy_count
          times+=("$(awk -v ns=$((end - start)) 'BEGIN {printf "%.3f", ns / 1e9}')")
        done
        printf '| %-11s | %-12s | %-5s | %-10s | %-9s | %-11s |\n' "$tool" "$direction" \
          "$([ "$tls" = 1 ] && echo yes || echo no)" "$(printf '%s\n' "${times[@]}" | median)" \
          "${COUNTS#* }" "${COUNTS%% *}"
      done
    done
  done
}

case " $PARTS " in *" small "*) table "receive send" "spedora-cli curl lftp" "$RUNS" ;; esac
case " $PARTS " in *" tree "*) table "tree-receive tree-send" "spedora-cli lftp" "$TREE_RUNS" ;; esac
# The same tree over PARALLEL logins at once (tools ending in -p).
case " $PARTS " in *" parallel "*) table "tree-receive tree-send" "spedora-cli-p lftp-p" "$TREE_RUNS" ;; esac
