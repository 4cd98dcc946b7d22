#!/usr/bin/python3
"""Turns the measurements of ftp_bench.sh into its tables: medians per case and tool, the
ratios of spedora-cli to curl and lftp, the window against spedora-cli, and the targets."""
import statistics
import sys
from collections import defaultdict

results, size_mib, slow_mib = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
runs = defaultdict(list)  # (part, case, tool) -> [(wall, cpu, rss_kib)]
failed = defaultdict(int)
with open(results) as f:
    for line in f:
        part, case, tool, wall, user, sys_, rss, ok = line.rstrip("\n").split("\t")
        if ok != "1":
            failed[(part, case, tool)] += 1
            continue
        runs[(part, case, tool)].append((float(wall), float(user) + float(sys_), int(rss)))


def median(part, case, tool):
    rows = runs.get((part, case, tool))
    if not rows:
        return None
    return tuple(statistics.median(r[i] for r in rows) for i in range(3))


def ratio(a, b):
    return f"{a / b:5.2f}" if a is not None and b else "    -"


checks = []


def check(text, ok):
    checks.append((text, ok))


def fast_part():
    cases = ["download active", "download passive", "upload active", "upload passive"]
    gib = size_mib / 1024
    print(f"Full speed: {size_mib:.0f} MiB over loopback, medians of "
          f"{max((len(v) for k, v in runs.items() if k[0] == 'fast'), default=0)} runs")
    print(f"{'case':<17} {'tool':<8} {'wall s':>7} {'cpu s':>7} {'cpu s/GiB':>9} "
          f"{'peak RSS MiB':>12} {'runs':>4}")
    for case in cases:
        for tool in ["spedora", "curl", "lftp", "window"]:
            m = median("fast", case, tool)
            if m is None and not failed.get(("fast", case, tool)):
                continue
            n = len(runs.get(("fast", case, tool), []))
            nfail = failed.get(("fast", case, tool), 0)
            bad = f" ({nfail} failed)" if nfail else ""
            if m is None:  # every run failed
                print(f"{case:<17} {tool:<8} {'-':>7}{bad}")
                continue
            wall, cpu, rss = m
            print(f"{case:<17} {tool:<8} {wall:7.2f} {cpu:7.2f} {cpu / gib:9.2f} "
                  f"{rss / 1024:12.1f} {n:4d}{bad}")
    print()
    print("Ratios of spedora-cli's medians (below 1: spedora-cli is faster / leaner)")
    print(f"{'case':<17} {'wall/curl':>9} {'wall/lftp':>9} {'cpu/curl':>8} {'cpu/lftp':>8} "
          f"{'rss/curl':>8} {'rss/lftp':>8}")
    for case in cases:
        s, c, l = (median("fast", case, t) for t in ("spedora", "curl", "lftp"))
        if s is None:
            continue
        cells = [ratio(s[i], o[i] if o else None) for i in range(3) for o in (c, l)]
        print(f"{case:<17} {cells[0]:>9} {cells[1]:>9} {cells[2]:>8} {cells[3]:>8} "
              f"{cells[4]:>8} {cells[5]:>8}")
        direction = case.split()[0]
        peers = ["lftp"] if direction == "download" else ["curl", "lftp"]
        for peer, o in (("curl", c), ("lftp", l)):
            if peer in peers and o is not None:
                check(f"{case}: spedora-cli wall {s[0]:.2f} s <= {peer} {o[0]:.2f} s", s[0] <= o[0])
        check(f"{case}: spedora-cli CPU {s[1] / gib:.2f} s/GiB <= 0.7", s[1] / gib <= 0.7)
        check(f"{case}: spedora-cli peak RSS {s[2] / 1024:.1f} MiB <= 8", s[2] <= 8 * 1024)
    s, w = median("fast", "download active", "spedora"), median("fast", "download active", "window")
    if s and w:
        print()
        print(f"Window against spedora-cli, download active: wall {w[0]:.2f} s vs {s[0]:.2f} s "
              f"({w[0] / s[0]:.2f} x), CPU {w[1]:.2f} s vs {s[1]:.2f} s, "
              f"peak RSS {w[2] / 1024:.1f} MiB vs {s[2] / 1024:.1f} MiB")
        check(f"window download wall {w[0] / s[0]:.2f} x spedora-cli's <= 1.15", w[0] <= 1.15 * s[0])


def slow_part():
    print(f"Waiting: {slow_mib:.0f} MiB through a rate-limited vsftpd, active mode, medians")
    print(f"{'case':<17} {'tool':<8} {'wall s':>7} {'cpu s':>7} {'% of a core':>11} "
          f"{'peak RSS MiB':>12} {'runs':>4}")
    for case in ["download active", "upload active"]:
        for tool in ["spedora", "curl", "lftp", "window"]:
            rows = runs.get(("slow", case, tool))
            if not rows:
                continue
            share = statistics.median(r[1] / r[0] * 100 for r in rows)
            wall, cpu, rss = median("slow", case, tool)
            print(f"{case:<17} {tool:<8} {wall:7.2f} {cpu:7.2f} {share:11.2f} "
                  f"{rss / 1024:12.1f} {len(rows):4d}")
            limit = {"spedora": 5, "window": 10}.get(tool)
            if limit:
                check(f"waiting, {case}: {tool} uses {share:.2f} % of a core <= {limit} %",
                      share <= limit)


def print_row(part, case, tool, width, gib=None):
    """One tool's medians in a case; with gib, the CPU per GiB too."""
    m = median(part, case, tool)
    nfail = failed.get((part, case, tool), 0)
    bad = f" ({nfail} failed)" if nfail else ""
    if m is None:
        if nfail:
            print(f"{case:<17} {tool:<{width}} {'-':>7}{bad}")
        return
    wall, cpu, rss = m
    per_gib = f" {cpu / gib:9.2f}" if gib else ""
    print(f"{case:<17} {tool:<{width}} {wall:7.2f} {cpu:7.2f}{per_gib} "
          f"{rss / 1024:12.1f} {len(runs[(part, case, tool)]):4d}{bad}")


def tls_part():
    gib = size_mib / 1024
    print(f"FTPS: {size_mib:.0f} MiB through vsftpd requiring TLS, passive mode, medians")
    print(f"{'case':<17} {'tool':<8} {'wall s':>7} {'cpu s':>7} {'cpu s/GiB':>9} "
          f"{'peak RSS MiB':>12} {'runs':>4}")
    for case in ["download passive", "upload passive"]:
        for tool in ["spedora", "curl", "lftp"]:
            print_row("tls", case, tool, 8, gib)
        s = median("tls", case, "spedora")
        if s is None:
            continue
        for peer in ("curl", "lftp"):
            o = median("tls", case, peer)
            if o is not None:
                check(f"FTPS {case}: spedora-cli wall {s[0]:.2f} s <= {peer} {o[0]:.2f} s",
                      s[0] <= o[0])
        check(f"FTPS {case}: spedora-cli CPU {s[1] / gib:.2f} s/GiB <= 1.5", s[1] / gib <= 1.5)
        check(f"FTPS {case}: spedora-cli peak RSS {s[2] / 1024:.1f} MiB <= 12", s[2] <= 12 * 1024)


def verify_part():
    print(f"Checksums: {size_mib:.0f} MiB through proftpd with its digest module, passive mode, "
          f"medians")
    print(f"{'case':<17} {'tool':<17} {'wall s':>7} {'cpu s':>7} {'peak RSS MiB':>12} {'runs':>4}")
    tools = ["spedora-verify", "spedora-noverify", "curl", "lftp"]
    for case in ["download passive", "upload passive", "HASH alone"]:
        for tool in (["server"] if case == "HASH alone" else tools):
            print_row("verify", case, tool, 17)
    server = median("verify", "HASH alone", "server")
    for case in ["download passive", "upload passive"]:
        on, off = median("verify", case, "spedora-verify"), median("verify", case, "spedora-noverify")
        if on is None or off is None or server is None:
            continue
        bound = (off[0] + server[0]) * 1.10
        check(f"checked {case}: {on[0]:.2f} s <= (unchecked {off[0]:.2f} s + server's HASH "
              f"{server[0]:.2f} s) x 1.1 = {bound:.2f} s", on[0] <= bound)


if any(k[0] == "fast" for k in list(runs) + list(failed)):
    fast_part()
    print()
if any(k[0] == "slow" for k in list(runs) + list(failed)):
    slow_part()
    print()
if any(k[0] == "tls" for k in list(runs) + list(failed)):
    tls_part()
    print()
if any(k[0] == "verify" for k in list(runs) + list(failed)):
    verify_part()
    print()
print("Targets")
for text, ok in checks:
    print(f"  {'met   ' if ok else 'MISSED'}  {text}")
if failed:
    print("Failed runs (not in the medians): " +
          ", ".join(f"{t} {c} x{n}" for (p, c, t), n in failed.items()))
