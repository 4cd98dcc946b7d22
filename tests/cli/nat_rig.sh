#!/usr/bin/env bash
# A NAT router that forgets idle connections, between a client and a server, in three network
# namespaces of their own (ID-cli, ID-nat, ID-srv). Addresses of 10.231.x exist only inside
# them; the host's interfaces, routes and firewall are never touched. As root.
#   nat_rig.sh up ID FORGET_SECONDS   the client reaches 10.231.2.2 through the router, which
#                                     drops every packet of a connection idle that long
#   nat_rig.sh down ID                removes the namespaces (and whatever runs in them)
#   nat_rig.sh wait ID PORT           waits (10 s at most) until the server listens on PORT
set -euo pipefail
what=$1 id=$2
C=$id-cli N=$id-nat S=$id-srv

case $what in
up)
    forget=$3
    for n in $C $N $S; do ip netns add "$n"; done
    ip -n "$N" link add nc type veth peer name cn netns "$C"
    ip -n "$N" link add ns type veth peer name sn netns "$S"
    for n in $C $N $S; do ip -n "$n" link set lo up; done
    ip -n "$C" addr add 10.231.1.2/24 dev cn
    ip -n "$C" link set cn up
    ip -n "$N" addr add 10.231.1.1/24 dev nc
    ip -n "$N" link set nc up
    ip -n "$N" addr add 10.231.2.1/24 dev ns
    ip -n "$N" link set ns up
    ip -n "$S" addr add 10.231.2.2/24 dev sn
    ip -n "$S" link set sn up
    # The server gets no route back: it sees the router's address only.
    ip -n "$C" route add default via 10.231.1.1
    ip netns exec "$N" sysctl -qw net.ipv4.ip_forward=1
    ip netns exec "$N" nft -f - <<'NFT'
table ip nat_test {
  chain masq {
    type nat hook postrouting priority srcnat; policy accept;
    oifname "ns" ip saddr 10.231.1.0/24 masquerade
  }
  chain passing {
    type filter hook forward priority filter; policy accept;
    ct state invalid drop
  }
  chain arriving {
    type filter hook input priority filter; policy accept;
    ct state invalid drop
  }
}
NFT
    # Forgets a connection idle this long, and never picks one up in the middle: its later
    # packets are dropped without a reset, as home routers do.
    ip netns exec "$N" sysctl -qw net.netfilter.nf_conntrack_tcp_timeout_established="$forget"
    ip netns exec "$N" sysctl -qw net.netfilter.nf_conntrack_tcp_loose=0
    ;;
down)
    for n in $C $N $S; do
        # What still runs there goes with the namespace's end; its processes are ours.
        for pid in $(ip netns pids "$n" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
        ip netns del "$n" 2>/dev/null || true
    done
    ;;
wait)
    port=$3
    for _ in $(seq 100); do
        if ip netns exec "$S" bash -c "exec 3<>/dev/tcp/10.231.2.2/$port" 2>/dev/null; then
            exit 0
        fi
        sleep 0.1
    done
    echo "nothing listens on 10.231.2.2:$port" >&2
    exit 1
    ;;
esac
