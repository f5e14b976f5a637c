#!/usr/bin/python3
"""A peer that makes the server refuse connections while it accepts others.

log_peer.py HOST PORT rounds N A B
    from B: 32 connections each sent one GET and read its answer (idle keep-alive
    connections, B's share of places), then two more that send nothing (the places an
    address may hold over its share); then N rounds, each a connection from A (accepted,
    closed by us at once) and one from B (refused: the server closes it). A connection
    from B the server keeps (a place over the share came free) is held like the two. Stops
    early after 20 s. Prints "rounds R refused M".
"""
import select
import socket
import sys
import time

GET = b"GET /config.js HTTP/1.1\r\nHost: x\r\n\r\n"


def connect(host, port, source):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.settimeout(10)
    s.connect((host, port))
    return s


def answered(s, deadline):
    data = b""
    while b"\r\n\r\n" not in data and time.monotonic() < deadline:
        s.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            chunk = s.recv(65536)
        except OSError:
            return False
        if not chunk:
            return False
        data += chunk
    return data.startswith(b"HTTP/1.1 200")


def closed_by_server(s, wait):
    """True when the server closes s within wait seconds."""
    if not select.select([s], [], [], wait)[0]:
        return False
    try:
        return s.recv(1) == b""
    except OSError:
        return True


def rounds(host, port, n, a, b):
    share = [connect(host, port, b) for _ in range(32)]
    deadline = time.monotonic() + 20
    for s in share:
        s.sendall(GET)
        if not answered(s, deadline):
            print("B's share not answered", flush=True)
            return
    held = [connect(host, port, b) for _ in range(2)]
    refused = done = 0
    end = time.monotonic() + 20
    while done < n and time.monotonic() < end:
        connect(host, port, a).close()
        s = connect(host, port, b)
        if closed_by_server(s, 2):
            refused += 1
            s.close()
        else:
            held.append(s)
        done += 1
    print("rounds %d refused %d" % (done, refused), flush=True)
    for s in share + held:
        s.close()


def main():
    host, port, mode, n, a, b = sys.argv[1:7]
    if mode == "rounds":
        rounds(host, int(port), int(n), a, b)


if __name__ == "__main__":
    main()
