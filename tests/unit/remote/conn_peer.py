#!/usr/bin/python3
"""Plain TCP peers for the server tests: many connections from given source addresses.

conn_peer.py HOST PORT answered N [--sources A,B,...]
    opens N connections at once (source addresses in turn), each sent one GET /config.js
    as it opens, and prints how many were answered 200 within 10 s
conn_peer.py HOST PORT upgrade-body N [--sources ...]
    on each of N connections: a GET with "Upgrade: websocket", then a POST with a 400 KiB
    body (as much as the server takes), then a close; prints "done"
conn_peer.py HOST PORT hold N [--sources ...] [--get | --head HEX]
    opens N connections (with --get each sends one GET as it opens, and its answer is
    read once all are open: an idle keep-alive connection; with --head each sends the
    WebSocket handshake HEX as it opens, and its 101 is read), prints "held K" (K
    answered or opened), then waits for its standard input to close and prints
    "closed_by_server M". Each head leaves as its connection opens: the server gives a
    connection 10 s for its head, and a loaded machine may take longer than that to open
    them all.
conn_peer.py HOST PORT churn N --head HEX [--sources ...]
    keeps N connections open, each sent the bytes HEX, opening a new one for each the
    server closes, until its standard input closes; prints "held K" once the first are
    open and "reopened M" at the end
conn_peer.py HOST PORT handshakes N [--key KEY] [--reset] [--sources ...]
    N WebSocket handshakes to /ws (with ?key=KEY when given), 16 at a time; each waits
    for the server to close it (at most 10 s), or with --reset is reset by us right after
    its handshake is sent; prints "done N"
"""
import argparse
import base64
import os
import select
import socket
import struct
import sys
import time

GET = b"GET /config.js HTTP/1.1\r\nHost: x\r\n\r\n"
# The suite's time scale (TARNVEL_TEST_TIME_SCALE, never below 1): the waits for the
# server's answers and closes grow by it.
try:
    SCALE = max(1.0, float(os.environ.get("TARNVEL_TEST_TIME_SCALE", "1")))
except ValueError:
    SCALE = 1.0


def connect(host, port, source):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    if source:
        s.bind((source, 0))
    s.settimeout(10 * SCALE)
    s.connect((host, port))
    return s


def _recv(s, deadline):
    s.settimeout(max(0.01, deadline - time.monotonic()))
    try:
        return s.recv(65536)
    except OSError:
        return b""


def read_answer(s, deadline):
    """The status of one answer (reading its whole body), 0 when none came by deadline."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = _recv(s, deadline)
        if not chunk:
            return 0
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = _recv(s, deadline)
        if not chunk:
            return 0
        body += chunk
    try:
        return int(head.split(b" ")[1])
    except (IndexError, ValueError):
        return 0


def server_closed(s):
    """True when the server has closed the connection (end of stream or reset), reading
    past whatever it sent before; leaves s non-blocking."""
    s.setblocking(False)
    try:
        while s.recv(65536):
            pass
        return True
    except BlockingIOError:
        return False
    except OSError:
        return True


def open_many(a, request=b""):
    """N connections (those that could be opened), each sent request as it opens."""
    conns = []
    for i in range(a.n):
        try:
            s = connect(a.host, a.port, a.sources[i % len(a.sources)])
        except OSError:
            continue
        conns.append(s)
        if request:
            try:
                s.sendall(request)
            except OSError:
                pass
    return conns


def answered(a):
    conns = open_many(a, GET)
    deadline = time.monotonic() + 10 * SCALE
    ok = sum(1 for s in conns if read_answer(s, deadline) == 200)
    for s in conns:
        s.close()
    print(ok)


def upgrade_body(a):
    body = b"b" * (400 * 1024)
    post = b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(body)
    for s in open_many(a):
        try:
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n\r\n")
            s.setblocking(False)
            rest = post + body
            end = time.monotonic() + 1
            while rest and time.monotonic() < end:
                try:
                    rest = rest[s.send(rest):]
                except BlockingIOError:
                    select.select([], [s], [], 0.05)
        except OSError:
            pass
        s.close()
    print("done")


def hold(a):
    request, expected = (bytes.fromhex(a.head), 101) if a.head else (GET, 200) if a.get else (b"", 0)
    conns = open_many(a, request)
    held = len(conns)
    if request:
        deadline = time.monotonic() + 20 * SCALE
        held = sum(1 for s in conns if read_answer(s, deadline) == expected)
    print("held %d" % held, flush=True)
    sys.stdin.read()
    closed = sum(1 for s in conns if server_closed(s))
    for s in conns:
        s.close()
    print("closed_by_server %d" % closed, flush=True)


def churn(a):
    head = bytes.fromhex(a.head)
    conns = {}

    def reopen(i):
        try:
            s = connect(a.host, a.port, a.sources[i % len(a.sources)])
            s.sendall(head)
            s.setblocking(False)
            conns[i] = s
        except OSError:
            conns.pop(i, None)

    for i in range(a.n):
        reopen(i)
    print("held %d" % len(conns), flush=True)
    reopened = 0
    while not select.select([sys.stdin], [], [], 0)[0]:
        socks = list(conns.values())
        readable = select.select(socks, [], [], 0.05)[0] if socks else []
        for i, s in list(conns.items()):
            if s in readable and server_closed(s):
                s.close()
                reopen(i)
                reopened += 1
        for i in range(a.n):   # places that could not be opened are tried again
            if i not in conns:
                reopen(i)
    for s in conns.values():
        s.close()
    print("reopened %d" % reopened, flush=True)


def handshakes(a):
    query = "?key=" + a.key if a.key else ""
    pending = list(range(a.n))
    live = []
    while pending or live:
        while pending and len(live) < 16:
            i = pending.pop()
            try:
                s = connect(a.host, a.port, a.sources[i % len(a.sources)])
                key = base64.b64encode(os.urandom(16)).decode()
                s.sendall(("GET /ws%s HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (query, key)).encode())
            except OSError:
                continue
            if a.reset:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                s.close()
                continue
            live.append((s, time.monotonic() + 10 * SCALE))
        if not live:
            continue
        select.select([s for s, _ in live], [], [], 0.05)
        still = []
        for s, deadline in live:
            if server_closed(s) or time.monotonic() > deadline:
                s.close()
            else:
                still.append((s, deadline))
        live = still
    print("done %d" % a.n, flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("host")
    ap.add_argument("port", type=int)
    ap.add_argument("mode")
    ap.add_argument("n", type=int)
    ap.add_argument("--sources", default="")
    ap.add_argument("--get", action="store_true")
    ap.add_argument("--head", default="")
    ap.add_argument("--key", default="")
    ap.add_argument("--reset", action="store_true")
    a = ap.parse_args()
    a.sources = a.sources.split(",") if a.sources else [None]
    {"answered": answered, "upgrade-body": upgrade_body, "hold": hold, "churn": churn,
     "handshakes": handshakes}[a.mode](a)


if __name__ == "__main__":
    main()
