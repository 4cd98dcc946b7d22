#!/usr/bin/python3
"""A loopback delay proxy: a far server on this machine, for measuring round trips.

Usage: delay_proxy.py --rtt-ms 40 --listen 127.0.0.2 --target 127.0.0.1 --ports 2121,41000-41049
       [--stats FILE]

Listens on LISTEN at every port given and forwards each connection to the same port on TARGET,
holding every chunk for half the round trip in each direction (order kept), so that a server on
TARGET whose passive address is LISTEN is RTT away for its control and data connections alike,
plain or TLS (the proxy never reads what it forwards). What it cannot add is the TCP handshake's
own round trip: a connect completes at once here.

On SIGUSR1 it writes to FILE one line "seq K connections N exchanges M" and starts counting
anew (K counts the signals): N is the connections made since the last signal, M the times a
client sent after the server had sent since the client's last send, on every connection: the
round trips the client waited for. It prints "READY" once it listens, and ends on SIGTERM or
SIGINT. Loopback addresses only.
"""
import argparse
import asyncio
import ipaddress
import signal
import sys
import time


class Stats:
    def __init__(self):
        self.connections = 0
        self.exchanges = 0


async def pump(reader, writer, delay, on_chunk):
    """Forwards reader to writer, each chunk held `delay` seconds; ends at end of data."""
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, chunk = await queue.get()
            if chunk is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(chunk)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()

    delivery = asyncio.create_task(deliver())
    try:
        while True:
            chunk = await reader.read(65536)
            if not chunk:
                break
            on_chunk()
            queue.put_nowait((time.monotonic() + delay, chunk))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((0, None))
    try:
        await delivery
    except (ConnectionError, OSError):
        pass


async def serve(client_reader, client_writer, target, port, delay, stats):
    stats.connections += 1
    try:
        server_reader, server_writer = await asyncio.open_connection(target, port)
    except OSError:
        client_writer.close()
        return
    # True once the server has sent since the client's last send.
    state = {"answered": True}

    def client_sent():
        if state["answered"]:
            stats.exchanges += 1
        state["answered"] = False

    def server_sent():
        state["answered"] = True

    await asyncio.gather(pump(client_reader, server_writer, delay, client_sent),
                         pump(server_reader, client_writer, delay, server_sent))
    for w in (client_writer, server_writer):
        try:
            w.close()
        except OSError:
            pass


def parse_ports(text):
    ports = []
    for part in text.split(","):
        if "-" in part:
            low, high = part.split("-")
            ports.extend(range(int(low), int(high) + 1))
        else:
            ports.append(int(part))
    return ports


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rtt-ms", type=float, required=True)
    parser.add_argument("--listen", default="127.0.0.2")
    parser.add_argument("--target", default="127.0.0.1")
    parser.add_argument("--ports", required=True)
    parser.add_argument("--stats", required=True)
    args = parser.parse_args()
    for address in (args.listen, args.target):
        if not ipaddress.ip_address(address).is_loopback:
            sys.exit("delay_proxy: loopback addresses only")
    delay = args.rtt_ms / 2000.0
    stats = Stats()
    servers = []
    for port in parse_ports(args.ports):
        servers.append(await asyncio.start_server(
            lambda r, w, p=port: serve(r, w, args.target, p, delay, stats), args.listen, port))
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    sequence = [0]

    def report():
        sequence[0] += 1
        with open(args.stats, "w") as out:
            out.write("seq %d connections %d exchanges %d\n"
                      % (sequence[0], stats.connections, stats.exchanges))
        stats.connections = stats.exchanges = 0

    loop.add_signal_handler(signal.SIGUSR1, report)
    print("READY", flush=True)
    await stop.wait()
    for server in servers:
        server.close()


if __name__ == "__main__":
    asyncio.run(main())
