#!/usr/bin/python3
"""A scripted FTP server peer for the replies that real servers never send.

Usage: scripted_peer.py SCENARIO.json RECORD_FILE

Listens on a free loopback port (127.0.0.1, or ::1 when the scenario has "ipv6": true), prints
"PORT <n>" and serves one control connection by the scenario's steps, in order:
  {"send": [lines]}                          send lines without reading a command
      "close": true                          then close the control connection
  {"cmd": "USER", "reply": [lines]}          read one command, then send the reply lines
      "pasv": true                           open a data listener; {h},{l} in the reply are its port
                                             (high and low byte), {p} the whole port
      "data": {"send_size": n}               after the reply, send n pattern bytes on the data
              {"recv": true}                 connection, or receive until its end; then close it
              "foreign_first": true          (active mode) connect from 127.0.0.2 first
              "foreign_together": true       ... and from 127.0.0.1 right behind it
              "foreign_only": true           (active mode) connect from 127.0.0.2 only
              "stall": true                  after sending, keep the connection open, silent
              "hold": true                   instead of receiving, never read a byte
              "reset": true                  end the connection with a reset, not a close
              "recv_limit": n                receive n bytes, then reset the connection
              "send_lines": [lines]          send these lines (a listing), each ending in CR LF
              "trickle": text, "every": s    send `text` one byte at a time, `every` seconds
                                             apart, again and again until the client closes
              "repeat": line                 send `line` again and again until the client
                                             closes (a listing that never ends)
      "after": [lines]                       lines sent after the data phase
              "tls": true                    TLS on the data connection (server side); with
                     "truncate": true        ... ended without close_notify
                     "await_fin": true       ... (with "recv") its close_notify sent only
                                             after the client's TCP end (FIN) came
      "starttls": true                       after the reply, TLS on the control connection
      "close": true                          close the control connection after the step
      "delay": seconds                       wait before replying
      "await_also": true                     wait before replying until the "also"
                                             connection (below) has ended
  {"silent": true}                           answer nothing more until the client closes
  {"endless": line, "every": seconds}        send `line` again and again (a reply that never
                                             ends) until the client closes
After the steps QUIT is answered "221 Bye" and anything else "502 Not scripted"; so is a SIZE
that comes where the step names another command.
A scenario with "tls": {"cert": PEM, "key": PEM} can use TLS; "implicit": true starts it on
the control connection at once; "curve": name (in "tls") is the one group it takes for key
exchange, so that a client offering another first is asked again.
A scenario with "one_at_a_time": true takes one command a read and drops whatever came with
it, as some servers do with commands sent together.
A scenario with "also": [steps] serves a second control connection by those steps at the same
time as the first (in a thread), recording its events with the prefix "ALSO_".
Every line ends in CR LF unless "raw": true is given on the step. The peer ends when the client
closes the control connection or after "deadline" seconds (default 6).

The record file gets one line per event: "CMD <command>", "UNSCRIPTED <command>", "UPLOAD <size> <sha256>",
"SENT <size>", "CLIENT_HELLO" (each TLS ClientHello, a second one on a connection after a
HelloRetryRequest), "FIN_BEFORE_CLOSE_NOTIFY" or "NO_FIN" (for "await_fin"), "AWAITED_ALSO" (for "await_also";
"AWAITED_ALSO_IN_VAIN" when the deadline came first), "SAME_TRIP <command>" (a command that came before the reply to the one before
it went out: sent in the same round trip), "FOREIGN_CLOSED", "FOREIGN_OPEN", "DATA_ERROR <text>" (a data connection that
ended by a reset or, under TLS, without close_notify) or "RESET_AFTER <size>".
"""
import hashlib
import json
import select
import socket
import ssl
import struct
import sys
import threading
import time


# Set once the "also" connection has ended (or never came before the deadline).
also_done = threading.Event()


def pattern(size):
    return bytes(i % 251 for i in range(size))


class Peer:
    def __init__(self, scenario, record_path, steps=None, tag=""):
        self.steps = scenario.get("steps", []) if steps is None else steps
        self.tag = tag
        self.expected = None  # the command the running step names
        self.ahead = False  # the next command came before the last reply went out
        self.deadline = time.monotonic() + scenario.get("deadline", 6)
        self.record_file = open(record_path, "a", buffering=1)
        self.pending = b""
        self.pasv_listener = None
        self.port_address = None
        self.conn = None
        self.ipv6 = scenario.get("ipv6", False)
        self.one_at_a_time = scenario.get("one_at_a_time", False)
        self.loopback = "::1" if self.ipv6 else "127.0.0.1"
        self.tls = None
        self.implicit = scenario.get("implicit", False)
        if "tls" in scenario:
            self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls.load_cert_chain(scenario["tls"]["cert"], scenario["tls"]["key"])
            if "curve" in scenario["tls"]:
                self.tls.set_ecdh_curve(scenario["tls"]["curve"])

            def on_message(conn, direction, version, content_type, msg_type, data):
                if (direction == "read" and content_type == ssl._TLSContentType.HANDSHAKE
                        and msg_type == ssl._TLSMessageType.CLIENT_HELLO):
                    self.record("CLIENT_HELLO")
            self.tls._msg_callback = on_message

    def record(self, text):
        self.record_file.write(self.tag + text + "\n")

    def remaining(self):
        return max(0.01, self.deadline - time.monotonic())

    def send_lines(self, lines, raw=False):
        text = "".join(lines if raw else (line + "\r\n" for line in lines))
        self.conn.sendall(text.encode("latin-1"))

    def read_command(self):
        while b"\n" not in self.pending:
            self.conn.settimeout(self.remaining())
            chunk = self.conn.recv(4096)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        if self.one_at_a_time:
            if self.pending:
                self.record("DROPPED " + self.pending.decode("latin-1").replace("\r\n", " | "))
            self.pending = b""
        command = line.rstrip(b"\r").decode("latin-1")
        unscripted = (command.upper().startswith("SIZE") and self.expected is not None
                      and self.expected.upper() != "SIZE")
        self.record(("UNSCRIPTED " if unscripted else "CMD ") + command)
        if self.ahead:
            self.record("SAME_TRIP " + command)
            self.ahead = False
        if command.startswith("PORT "):
            fields = [int(f) for f in command[5:].split(",")]
            self.port_address = (".".join(map(str, fields[:4])), fields[4] * 256 + fields[5])
        if command.startswith("EPRT "):
            fields = command[5:].split(command[5])
            self.port_address = (fields[2], int(fields[3]))
        return command

    def open_pasv(self):
        self.pasv_listener = socket.socket(socket.AF_INET6 if self.ipv6 else socket.AF_INET)
        self.pasv_listener.bind((self.loopback, 0))
        self.pasv_listener.listen(1)
        return self.pasv_listener.getsockname()[1]

    def data_connection(self, data):
        if self.pasv_listener is not None:
            self.pasv_listener.settimeout(self.remaining())
            connection, _ = self.pasv_listener.accept()
            return connection
        if data.get("foreign_only"):
            self.check_foreign(self.foreign_peer())
            return None
        if data.get("foreign_first"):
            # While the listener still runs, only the client's accept-and-close can end this
            # connection (an end or a reset); a connection left waiting simply stays open.
            self.check_foreign(self.foreign_peer())
        if data.get("foreign_together"):
            # Both wait in the backlog at once: the client must take the second after
            # turning the first away.
            foreign = self.foreign_peer()
            connection = socket.create_connection(self.port_address, timeout=self.remaining())
            self.check_foreign(foreign)
            return connection
        return socket.create_connection(self.port_address, timeout=self.remaining())

    def foreign_peer(self):
        foreign = socket.socket()
        foreign.bind(("127.0.0.2", 0))
        foreign.connect(self.port_address)
        return foreign

    def check_foreign(self, foreign):
        foreign.settimeout(2)
        try:
            closed = foreign.recv(1) == b""
        except ConnectionResetError:
            closed = True
        except socket.timeout:
            closed = False
        self.record("FOREIGN_CLOSED" if closed else "FOREIGN_OPEN")
        foreign.close()

    def run_data(self, data):
        try:
            self.move_data(data)
        except OSError as error:
            # The client may drop the data connection (cancel, abort): the script goes on.
            self.record("DATA_ERROR " + str(error))

    def move_data(self, data):
        connection = self.data_connection(data)
        if connection is None:
            return
        connection.settimeout(self.remaining())
        if data.get("tls"):
            # An end without close_notify is an error here, never a quiet end of data.
            connection = self.tls.wrap_socket(connection, server_side=True,
                                              suppress_ragged_eofs=False)
        if "send_size" in data:
            connection.sendall(pattern(data["send_size"]))
            self.record("SENT %d" % data["send_size"])
        if "send_lines" in data:
            connection.sendall("".join(line + "\r\n" for line in data["send_lines"])
                               .encode("utf-8", "surrogateescape"))
        if "trickle" in data:
            # One byte at a time, `every` seconds apart, the text again and again.
            text = data["trickle"].encode("utf-8")
            at = 0
            while time.monotonic() < self.deadline:
                connection.sendall(text[at:at + 1])  # ends by the client's close
                at = (at + 1) % len(text)
                time.sleep(data.get("every", 0.3))
        if "repeat" in data:
            chunk = ((data["repeat"] + "\r\n") * 256).encode("utf-8")
            while time.monotonic() < self.deadline:
                connection.sendall(chunk)  # ends by the client's close: an OSError
        if data.get("stall") or data.get("hold"):
            # Silent until the client gives up and closes (or the deadline passes).
            self.wait_for_close(connection, read=data.get("stall", False))
        if data.get("reset"):
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                  struct.pack("ii", 1, 0))
        if "recv_limit" in data:
            received = 0
            while received < data["recv_limit"]:
                chunk = connection.recv(data["recv_limit"] - received)
                if not chunk:
                    break
                received += len(chunk)
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()
            self.record("RESET_AFTER %d" % received)
            return
        if data.get("recv"):
            digest, size = hashlib.sha256(), 0
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                digest.update(chunk)
                size += len(chunk)
            if data.get("tls"):
                if data.get("await_fin"):
                    # Nothing can follow the client's close_notify: its FIN need not wait.
                    poller = select.poll()
                    poller.register(connection.fileno(), select.POLLRDHUP)
                    fin = poller.poll(max(0, int(self.remaining() * 1000)))
                    self.record("FIN_BEFORE_CLOSE_NOTIFY" if fin else "NO_FIN")
                # A whole upload ends with close_notify both ways; anything else fails here.
                connection = connection.unwrap()
            self.record("UPLOAD %d %s" % (size, digest.hexdigest()))
            connection.close()
            return
        if data.get("tls") and not data.get("truncate"):
            connection = connection.unwrap()  # close_notify, then the TCP end
        connection.close()

    def wait_for_close(self, connection, read):
        end = self.deadline
        while time.monotonic() < end:
            if read:
                connection.settimeout(self.remaining())
                if not connection.recv(65536):
                    self.record("CLIENT_CLOSED")
                    return
            else:
                # Never read: only a reset or hang-up from the client shows in a poll.
                poller = select.poll()
                poller.register(connection, select.POLLRDHUP | select.POLLHUP | select.POLLERR)
                if poller.poll(50):
                    self.record("CLIENT_CLOSED")
                    return

    def run_step(self, step):
        raw = step.get("raw", False)
        if "send" in step:
            self.send_lines(step["send"], raw)
            return not step.get("close")
        if "endless" in step:
            line = (step["endless"] + "\r\n").encode("latin-1")
            try:
                while time.monotonic() < self.deadline:
                    self.conn.sendall(line)
                    time.sleep(step.get("every", 0))
            except OSError:
                self.record("CLIENT_CLOSED")
            return False
        if step.get("silent"):
            while self.read_command() is not None:
                pass
            return False
        # A SIZE the scenario does not script is refused, as by a server without it (and
        # recorded as UNSCRIPTED); the step waits for its own command.
        self.expected = step.get("cmd", "")
        command = self.read_command()
        while (command is not None and command.upper().startswith("SIZE")
               and self.expected.upper() != "SIZE"):
            self.send_lines(["502 Not scripted"])
            command = self.read_command()
        self.expected = None
        if command is None:
            return False
        time.sleep(step.get("delay", 0))
        if step.get("await_also"):
            self.record("AWAITED_ALSO" if also_done.wait(self.remaining()) else "AWAITED_ALSO_IN_VAIN")
        reply = step.get("reply", [])
        # A whole command waiting already was sent without waiting for this reply.
        self.ahead = b"\n" in self.pending
        if step.get("pasv"):
            port = self.open_pasv()
            reply = [r.replace("{h}", str(port // 256)).replace("{l}", str(port % 256))
                     .replace("{p}", str(port)) for r in reply]
        self.send_lines(reply, raw)
        if step.get("starttls"):
            self.conn = self.tls.wrap_socket(self.conn, server_side=True)
        if "data" in step:
            self.run_data(step["data"])
            self.send_lines(step.get("after", []), raw)
        if step.get("close"):
            return False
        return True

    def serve(self, conn):
        self.conn = self.tls.wrap_socket(conn, server_side=True) if self.implicit else conn
        for step in self.steps:
            if not self.run_step(step):
                return
        while True:
            command = self.read_command()
            if command is None:
                return
            if command.upper() == "QUIT":
                self.send_lines(["221 Bye"])
                return
            self.send_lines(["502 Not scripted"])


def main():
    with open(sys.argv[1]) as f:
        scenario = json.load(f)
    peer = Peer(scenario, sys.argv[2])
    listener = socket.socket(socket.AF_INET6 if peer.ipv6 else socket.AF_INET)
    listener.bind((peer.loopback, 0))
    listener.listen(2)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    listener.settimeout(peer.remaining())
    also = None
    try:
        conn, _ = listener.accept()
        if "also" in scenario:
            also = threading.Thread(target=serve_also, args=(scenario, listener))
            also.start()
        peer.serve(conn)
        conn.close()
    except (OSError, socket.timeout) as error:
        peer.record("ERROR " + str(error))
    if also is not None:
        also.join()
    peer.record("END")


def serve_also(scenario, listener):
    peer = Peer(scenario, sys.argv[2], scenario["also"], "ALSO_")
    try:
        conn, _ = listener.accept()
        peer.serve(conn)
        conn.close()
    except (OSError, socket.timeout) as error:
        peer.record("ERROR " + str(error))
    also_done.set()


if __name__ == "__main__":
    main()
