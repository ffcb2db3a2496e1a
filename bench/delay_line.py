#!/usr/bin/env python3
"""A delay line: a TCP proxy on loopback that makes a server on this machine look a round trip away.

    delay_line.py --upstream HOST:PORT [--delay-ms 40] [--rate BYTES] [--port N] [--port-file F] [--log F]
                  [--free-connect]

Every chunk read from either side is held for the one-way delay (default 40 ms, an 80 ms round trip) and then
written to the other side, in order, per connection. A connection's set-up costs a round trip as well: the kernel
completes the client's handshake at once, so the client's first bytes are held until a round trip after the
accept plus the one-way delay, when they would reach the server over a real link (--free-connect leaves that
out). With --rate, every connection's server-to-client direction is a link of that many bytes per second: the
bytes pass it in 32 KiB pieces one after the other, then travel the delay, and the proxy reads from the server
only while what it holds fits that link's round-trip worth plus 128 KiB, so the server is held back as a real
link would hold it. Ends of stream travel the same way (a half-close reaches the other side a delay later); a
reset closes both sides at once. One thread, one selector, any number of connections.

What nginx's limit_rate would do instead is not a steady rate: its limit lets a second's worth of the rate go
out at once, so a file smaller than that is not slowed down at all.

With --log, a line per HTTP request when the next one on its connection comes or the connection ends,
    req <connection> <sent> <first byte> <last byte> <bytes> <path> <range or ->
(when the client sent it, when the first and the last byte of what followed reached the client, seconds since
the epoch; requests are told by a chunk that starts with a method, as a client that does not pipeline sends
them), and a line per connection when it ends,
    conn <connection> <accepted> <closed> <bytes up> <bytes down>
SIGTERM or SIGINT closes every connection and ends the program with status 0. Standard library only.
"""

import argparse
import collections
import errno
import os
import selectors
import signal
import socket
import sys
import time

CHUNK = 256 * 1024
PIECE = 32 * 1024
HELD_LIMIT = 8 * 1024 * 1024  # bytes held per direction without a rate before the proxy stops reading that side
METHODS = (b"GET ", b"HEAD ", b"POST ", b"PUT ", b"OPTIONS ", b"DELETE ")


class Direction:
    """One way of one connection: what was read from src, waiting for its moment to go to dst."""

    def __init__(self, src, dst, not_before, delay, rate):
        self.src = src
        self.dst = dst
        self.delay = delay
        self.rate = rate
        self.limit = int(rate * delay) + 128 * 1024 if rate else HELD_LIMIT
        self.held = collections.deque()  # (due, bytes); b"" is the end of the stream
        self.held_bytes = 0
        self.not_before = not_before  # no byte leaves before this moment
        self.last_due = 0.0
        self.link_free = 0.0  # with a rate: when the link has passed everything held so far
        self.read_done = False  # src said end of stream
        self.write_done = False  # that end reached dst
        self.blocked = False  # dst's send buffer is full
        self.bytes = 0
        self.on_sent = None

    def hold(self, data, now):
        pieces = [data]
        if self.rate and data:
            pieces = [data[i:i + PIECE] for i in range(0, len(data), PIECE)]
        for piece in pieces:
            due = now + self.delay
            if self.rate:
                self.link_free = max(self.link_free, now) + len(piece) / self.rate
                due = self.link_free + self.delay
            # Never earlier than the piece before it, so the order holds whatever the clock does.
            due = max(due, self.not_before, self.last_due)
            self.last_due = due
            self.held.append((due, piece))
            self.held_bytes += len(piece)

    def reading(self):
        return not self.read_done and self.held_bytes < self.limit

    def next_due(self):
        if self.blocked or not self.held:
            return None
        return self.held[0][0]

    def flush(self, now):
        """Writes what is due; False when the connection must be dropped."""
        while self.held and self.held[0][0] <= now:
            due, data = self.held[0]
            if not data:
                self.held.popleft()
                try:
                    self.dst.shutdown(socket.SHUT_WR)
                except OSError:
                    return False
                self.write_done = True
                continue
            try:
                sent = self.dst.send(data)
            except BlockingIOError:
                self.blocked = True
                return True
            except OSError:
                return False
            self.bytes += sent
            self.held_bytes -= sent
            if self.on_sent:
                self.on_sent(sent)
            if sent < len(data):
                self.held[0] = (due, data[sent:])
                self.blocked = True
                return True
            self.held.popleft()
        self.blocked = False
        return True


class Connection:
    def __init__(self, ident, client, upstream, accepted, delay, rate, free_connect, log):
        self.ident = ident
        self.client = client
        self.upstream = upstream
        self.accepted_wall = time.time()
        handshake = accepted if free_connect else accepted + 2 * delay
        self.up = Direction(client, upstream, handshake + delay, delay, 0)
        self.down = Direction(upstream, client, 0.0, delay, rate)
        self.down.on_sent = self.delivered
        self.closed = False
        self.log = log
        self.request = None  # [sent, first byte, last byte, bytes, path, range]

    def direction_from(self, sock):
        return self.up if sock is self.client else self.down

    def direction_to(self, sock):
        return self.down if sock is self.client else self.up

    def done(self):
        return self.up.write_done and self.down.write_done

    def request_seen(self, data):
        if not self.log or not data.startswith(METHODS):
            return
        self.end_request()
        head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
        parts = head[0].split(" ")
        path = parts[1] if len(parts) > 1 else "?"
        ranges = "-"
        for line in head[1:]:
            if line.lower().startswith("range:"):
                ranges = line.split(":", 1)[1].strip().replace(" ", "")
        self.request = [time.time(), None, None, 0, path, ranges]

    def delivered(self, count):
        if self.request is not None:
            now = time.time()
            if self.request[1] is None:
                self.request[1] = now
            self.request[2] = now
            self.request[3] += count

    def end_request(self):
        r = self.request
        if r is not None and self.log:
            first = f"{r[1]:.6f}" if r[1] is not None else "-"
            last = f"{r[2]:.6f}" if r[2] is not None else "-"
            self.log.write(f"req {self.ident} {r[0]:.6f} {first} {last} {r[3]} {r[4]} {r[5]}\n")
        self.request = None


class DelayLine:
    def __init__(self, upstream, delay, rate, free_connect, log_path):
        self.upstream = upstream
        self.delay = delay
        self.rate = rate
        self.free_connect = free_connect
        self.log = open(log_path, "a", buffering=1) if log_path else None
        self.selector = selectors.DefaultSelector()
        self.connections = {}  # socket -> Connection, both sockets of each
        self.next_ident = 1
        self.listener = None
        self.stopping = False
        self.wake_r, self.wake_w = socket.socketpair()

    def listen(self, port):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(512)
        self.listener.setblocking(False)
        self.selector.register(self.listener, selectors.EVENT_READ, None)
        self.wake_r.setblocking(False)
        self.wake_w.setblocking(False)
        self.selector.register(self.wake_r, selectors.EVENT_READ, None)
        return self.listener.getsockname()[1]

    def stop_soon(self, *_):
        self.stopping = True
        try:
            self.wake_w.send(b"x")
        except OSError:
            pass

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except (BlockingIOError, InterruptedError):
                return
            except OSError as e:
                if e.errno in (errno.EMFILE, errno.ENFILE, errno.ECONNABORTED):
                    return
                raise
            accepted = time.monotonic()
            try:
                upstream = socket.create_connection(self.upstream, timeout=5)
            except OSError:
                client.close()
                continue
            for s in (client, upstream):
                s.setblocking(False)
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn = Connection(self.next_ident, client, upstream, accepted, self.delay, self.rate,
                              self.free_connect, self.log)
            self.next_ident += 1
            self.connections[client] = conn
            self.connections[upstream] = conn
            self.selector.register(client, selectors.EVENT_READ, conn)
            self.selector.register(upstream, selectors.EVENT_READ, conn)

    def close(self, conn):
        if conn.closed:
            return
        conn.closed = True
        for s in (conn.client, conn.upstream):
            try:
                self.selector.unregister(s)
            except (KeyError, ValueError):
                pass
            self.connections.pop(s, None)
            try:
                s.close()
            except OSError:
                pass
        if self.log:
            conn.end_request()
            self.log.write(f"conn {conn.ident} {conn.accepted_wall:.6f} {time.time():.6f} {conn.up.bytes} "
                           f"{conn.down.bytes}\n")

    def read(self, conn, sock, now):
        d = conn.direction_from(sock)
        try:
            data = sock.recv(CHUNK)
        except (BlockingIOError, InterruptedError):
            return True
        except OSError:
            return False  # a reset: nothing more to deliver either way
        if not data:
            d.read_done = True
        elif d is conn.up:
            conn.request_seen(data)
        d.hold(data, now)
        return True

    def update(self, conn, sock):
        """Read from a side while its direction may hold more and it has not ended; write when blocked."""
        mask = 0
        if conn.direction_from(sock).reading():
            mask |= selectors.EVENT_READ
        if conn.direction_to(sock).blocked:
            mask |= selectors.EVENT_WRITE
        registered = sock in self.selector.get_map()
        if mask == 0:
            if registered:
                self.selector.unregister(sock)
        elif not registered:
            self.selector.register(sock, mask, conn)
        elif self.selector.get_key(sock).events != mask:
            self.selector.modify(sock, mask, conn)

    def run(self):
        while not self.stopping:
            now = time.monotonic()
            dues = [due for conn in set(self.connections.values()) for due in
                    (conn.up.next_due(), conn.down.next_due()) if due is not None]
            timeout = max(0.0, min(dues) - now) if dues else None
            for key, mask in self.selector.select(timeout):
                sock = key.fileobj
                if sock is self.listener:
                    self.accept()
                    continue
                if sock is self.wake_r:
                    try:
                        sock.recv(64)
                    except OSError:
                        pass
                    continue
                conn = key.data
                if conn.closed:
                    continue
                if mask & selectors.EVENT_WRITE:
                    conn.direction_to(sock).blocked = False
                if mask & selectors.EVENT_READ and not self.read(conn, sock, time.monotonic()):
                    self.close(conn)
            now = time.monotonic()
            for conn in set(self.connections.values()):
                if not (conn.up.flush(now) and conn.down.flush(now)) or conn.done():
                    self.close(conn)
                else:
                    self.update(conn, conn.client)
                    self.update(conn, conn.upstream)
        for conn in set(self.connections.values()):
            self.close(conn)
        if self.log:
            self.log.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--upstream", required=True, help="HOST:PORT of the server behind the line")
    parser.add_argument("--delay-ms", type=float, default=40.0, help="one-way delay (default 40: 80 ms round trip)")
    parser.add_argument("--rate", type=float, default=0,
                        help="bytes per second of every connection's server-to-client direction (0: no limit)")
    parser.add_argument("--port", type=int, default=0, help="listening port on 127.0.0.1 (default: any free one)")
    parser.add_argument("--port-file", default="", help="write the port here once connections are accepted")
    parser.add_argument("--log", default="", help="append a line per request and per connection to this file")
    parser.add_argument("--free-connect", action="store_true",
                        help="do not charge a round trip for setting a connection up")
    args = parser.parse_args()
    host, _, port = args.upstream.rpartition(":")
    line = DelayLine((host or "127.0.0.1", int(port)), args.delay_ms / 1000.0, args.rate, args.free_connect,
                     args.log)
    signal.signal(signal.SIGTERM, line.stop_soon)
    signal.signal(signal.SIGINT, line.stop_soon)
    bound = line.listen(args.port)
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(f"{bound}\n")
        os.replace(tmp, args.port_file)
    line.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
