#!/usr/bin/env bash
# What a broken link costs: a receive and a send of SIZE_MIB (1 GiB) through an anonymous vsftpd
# on loopback, uncut and with every connection cut once by the kernel (ss -K) when half of the
# file has gone through; spedora-cli then logs in again after its first pause (2 s) and
# continues behind what arrived. Each figure is the median of RUNS; "cost" is the cut run's
# time less the uncut one's, less the pause.
# Run as root, alone (parallel work makes the figures lie):  bash bench/retry_bench.sh
#
# Settings (environment): SIZE_MIB=1024 RUNS=3 BUILD_DIR=<tree>/build-cli-rel (configured
#   Release and built here unless BENCH_NO_BUILD=1), BENCH_DIR=/tmp.
set -euo pipefail

TREE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SIZE_MIB=${SIZE_MIB:-1024}
RUNS=${RUNS:-3}
BUILD_DIR=${BUILD_DIR:-$TREE/build-cli-rel}
CLI=$BUILD_DIR/cli/spedora-cli
PAUSE_S=2 # the first pause before a new try

BENCH_NAME=retry_bench
die() { echo "$BENCH_NAME: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || die "vsftpd and ss -K run only as root"
for tool in vsftpd ss python3; do
  command -v "$tool" >/dev/null || die "missing $tool (see scripts/packages.txt)"
done
# shellcheck source=bench/bench_lib.sh
. "$TREE/bench/bench_lib.sh"
bench_build spedora-cli
bench_workdir

PORT=$(start_vsftpd srv)
PASV=$(cat "$WORK/srv.pasv")
ROOT=$WORK/srv/pub
make_file "$ROOT/big.bin" "$SIZE_MIB"
cp "$ROOT/big.bin" "$WORK/up.bin"
HALF=$((SIZE_MIB * 1024 * 1024 / 2))

now() { date +%s.%N; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

# Cuts every connection to the server once $1 holds half of the file.
cut_at_half() {
  while [ "$(size_of "$1")" -lt "$HALF" ]; do sleep 0.005; done
  ss -K -t -n "( sport = :$PORT or dport = :$PORT or ( sport >= :$PASV and sport <= :$((PASV + 49)) ) )" \
    >/dev/null
}

# run KIND CUT: one timed transfer; prints its seconds.
run() {
  local kind=$1 cut=$2 start end watched
  rm -f "$WORK/down/big.bin" "$WORK/down/big.bin.part" "$ROOT/up.bin"
  mkdir -p "$WORK/down"
  if [ "$kind" = receive ]; then
    watched=$WORK/down/big.bin.part
    set -- -q --passive -p "$PORT" receive 127.0.0.1 pub/big.bin big.bin
  else
    watched=$ROOT/up.bin
    set -- -q --passive -p "$PORT" send 127.0.0.1 "$WORK/up.bin" pub/up.bin
  fi
  start=$(now)
  (cd "$WORK/down" && "$CLI" "$@") 2>"$WORK/cli.err" &
  local cli=$!
  [ "$cut" = 1 ] && cut_at_half "$watched"
  wait "$cli" || die "$kind failed: $(cat "$WORK/cli.err")"
  end=$(now)
  if [ "$cut" = 1 ]; then
    grep -q "; try 2 of" "$WORK/cli.err" || die "$kind: the cut was not noticed"
  fi
  python3 -c "print(f'{$end - $start:.2f}')"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

printf '%-8s %10s %10s %10s\n' transfer uncut cut cost
for kind in receive send; do
  uncut=$(for _ in $(seq "$RUNS"); do run "$kind" 0; done | median)
  cut=$(for _ in $(seq "$RUNS"); do run "$kind" 1; done | median)
  cost=$(python3 -c "print(f'{$cut - $uncut - $PAUSE_S:.2f}')")
  printf '%-8s %9ss %9ss %9ss\n' "$kind" "$uncut" "$cut" "$cost"
done
