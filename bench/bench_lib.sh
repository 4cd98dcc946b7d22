# Shared by the benchmark scripts (sourced): a scratch folder, free ports, an anonymous vsftpd
# started in the background, test files. The caller defines die().

# bench_build TARGET...: configures $BUILD_DIR (Release, with the window) and builds the
# targets there unless BENCH_NO_BUILD=1; then $CLI must be there.
bench_build() {
  if [ "${BENCH_NO_BUILD:-0}" != 1 ]; then
    echo "Building $* (Release) in $BUILD_DIR ..."
    cmake -S "$TREE" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPEDORA_WINDOW=ON >/dev/null
    ninja -C "$BUILD_DIR" -j2 "$@" >/dev/null
  fi
  [ -x "$CLI" ] || die "no $CLI"
}

# bench_workdir: a scratch folder $WORK, removed on exit with every server started there.
# start_vsftpd runs in a command substitution (a subshell), so each server leaves its pid in a
# file for the cleanup here to find.
bench_workdir() {
  WORK=$(mktemp -d "${BENCH_DIR:-/tmp}/spedora-bench.XXXXXX")
  chmod 755 "$WORK"
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
}
bench_cleanup() {
  for pidfile in "$WORK"/*.pid; do
    [ -e "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
  rm -rf "$WORK"
}

port_free() { [ -z "$(ss -Htan "( sport = :$1 )")" ]; }

# A free port, or with $1 the first of $1 consecutive free ports, below the ephemeral range.
free_ports() {
  local count=${1:-1} base i
  while :; do
    base=$((20000 + RANDOM % 10000))
    for ((i = 0; i < count; i++)); do port_free $((base + i)) || continue 2; done
    echo "$base"
    return
  done
}

# start_vsftpd NAME [MAX_RATE [TLS]]: an anonymous vsftpd on 127.0.0.1 serving $WORK/NAME/pub,
# requiring TLS when TLS is 1 (certificate $WORK/cert.pem); prints its port. Its passive
# replies name $PASV_ADDRESS (default 127.0.0.1) and its 50 passive ports start at the port
# written to $WORK/NAME.pasv.
start_vsftpd() {
  local name=$1 rate=${2:-0} tls=${3:-0} root=$WORK/$1 port pasv
  mkdir -p "$root/pub"
  chmod 755 "$root"
  chown ftp:ftp "$root/pub"
  mkdir -p /var/run/vsftpd/empty
  port=$(free_ports)
  pasv=$(free_ports 50)
  echo "$pasv" >"$WORK/$name.pasv"
  cat >"$WORK/$name.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
anon_root=$root
ftp_username=ftp
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
anon_world_readable_only=YES
pasv_enable=YES
pasv_address=${PASV_ADDRESS:-127.0.0.1}
pasv_min_port=$pasv
pasv_max_port=$((pasv + 49))
port_enable=YES
connect_from_port_20=NO
seccomp_sandbox=NO
secure_chroot_dir=/var/run/vsftpd/empty
xferlog_enable=NO
dual_log_enable=NO
syslog_enable=NO
max_clients=50
idle_session_timeout=600
data_connection_timeout=600
EOF
  [ "$rate" -gt 0 ] && echo "anon_max_rate=$rate" >>"$WORK/$name.conf"
  if [ "$tls" = 1 ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
      -addext "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2" \
      -keyout "$WORK/key.pem" -out "$WORK/cert.pem" 2>/dev/null
    printf '%s\n' ssl_enable=YES allow_anon_ssl=YES "rsa_cert_file=$WORK/cert.pem" \
      "rsa_private_key_file=$WORK/key.pem" force_anon_logins_ssl=YES force_anon_data_ssl=YES \
      require_ssl_reuse=YES >>"$WORK/$name.conf"
  fi
  launch_server "$name" "$port" vsftpd "$WORK/$name.conf"
}

# launch_server NAME PORT COMMAND...: starts the server in the background, leaves its pid for
# the cleanup, and prints PORT once it listens there.
launch_server() {
  local name=$1 port=$2
  shift 2
  "$@" >"$WORK/$name.log" 2>&1 &
  echo $! >"$WORK/$name.pid"
  for _ in $(seq 100); do
    port_free "$port" || { echo "$port"; return; }
    sleep 0.05
  done
  die "$1 did not start: $(cat "$WORK/$name.log")"
}

make_file() { # PATH MIB
  head -c $(($2 * 1024 * 1024)) /dev/urandom >"$1"
  chown ftp:ftp "$1"
  chmod 644 "$1"
}
