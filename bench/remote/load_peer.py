#!/usr/bin/python3
"""The hostile and the busy side of the remote load benchmark (bench/remote/load.sh).

    load_peer.py HOST PORT KEY PHASE [options]

Runs one phase against the program's server and prints one JSON line with what it saw.
Source addresses for many connections come from --sources (comma-separated addresses
of this host, used in turn). Phases:

  halfopen N SECONDS   N connections that never send a byte, held SECONDS; reports how
                       many the server accepted and how many it had closed by the end
  body                 a POST with Content-Length 1 GiB, streamed until the server closes
  chunked              a GET with a chunked body, streamed until the server closes
  header               a 256 MiB header line, streamed until the server closes
  pipelined            50,000 GETs in one stream, never reading an answer
  pingflood SECONDS    a paired WebSocket sending pings without reading, for SECONDS
  cycles N             N paired WebSocket connects and disconnects
  commands N           N commands from one paired client, each waiting for its reply and
                       sent once the reply before it has reached every client:
                       p50 / p99 / max round trip in ms
  idle N SECONDS       N paired clients held idle for SECONDS, then checked still open
  burst N WORDS        N commands of each word in WORDS (comma-separated) in one write
                       from one paired client; reports how many replies came back
"""
import asyncio
import base64
import json
import os
import socket
import sys
import time

import websockets

HOST, PORT, KEY, PHASE = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
ARGS = sys.argv[5:]
SOURCES = [None]
for i, a in enumerate(list(ARGS)):
    if a == "--sources":
        SOURCES = ARGS[i + 1].split(",")
        del ARGS[i:i + 2]
        break
URL = "ws://%s:%d/ws?key=%s" % (HOST, PORT, KEY)
REPLY_COMMAND = "cmd=OpenAFile_999"   # no such list entry: answered at once with a msg= frame (no wait)


def connect(i=0, blocking=True):
    s = socket.socket()
    src = SOURCES[i % len(SOURCES)]
    if src:
        s.bind((src, 0))
    s.connect((HOST, PORT))
    s.setblocking(blocking)
    return s


def stream_until_closed(head, filler, limit, timeout=120, await_answer=False):
    """Sends head (and reads the answer's head when await_answer), then filler without
    reading until the server closes; bytes sent."""
    s = connect()
    s.settimeout(1)
    sent = 0
    end = time.monotonic() + timeout
    data = head
    if await_answer:
        s.sendall(head)
        sent, data, answer = len(head), filler, b""
        s.settimeout(30)
        while not answer.endswith(b"\r\n\r\n"):
            answer += s.recv(1)
        s.settimeout(1)
    try:
        while time.monotonic() < end and sent < limit + len(head):
            try:
                n = s.send(data)
            except socket.timeout:
                continue
            sent += n
            data = data[n:] or filler
        closed = False
    except (BrokenPipeError, ConnectionResetError):
        closed = True
    if not closed:
        s.setblocking(False)
        try:
            closed = s.recv(1, socket.MSG_PEEK) == b""
        except BlockingIOError:
            closed = False
        except ConnectionResetError:
            closed = True
    s.close()
    return {"sent_bytes": sent, "closed_by_server": closed}


def halfopen(n, seconds):
    held = []
    for i in range(n):
        try:
            held.append(connect(i, blocking=False))
        except OSError:
            break
    time.sleep(seconds)
    closed = 0
    for s in held:
        try:
            if s.recv(1, socket.MSG_PEEK) == b"":
                closed += 1
        except BlockingIOError:
            pass
        except OSError:
            closed += 1
        s.close()
    return {"opened": len(held), "closed_by_server": closed}


def ws_handshake():
    key = base64.b64encode(os.urandom(16)).decode()
    return ("GET /ws?key=%s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (KEY, HOST, PORT, key)).encode()


def pingflood(seconds):
    ping = bytes([0x89, 0x80 | 125, 0, 0, 0, 0]) + b"p" * 125
    r = stream_until_closed(ws_handshake(), ping * 64, 1 << 40, timeout=seconds, await_answer=True)
    return r


async def commands(n):
    samples = []
    start = time.monotonic()
    # A second client connected after the commanding one: the server writes a reply to it
    # last, so its copy says the broadcast is done and the next command may go.
    async with websockets.connect(URL, max_size=None) as ws, websockets.connect(URL, max_size=None) as last:
        await ws.send("")
        await asyncio.sleep(0.5)
        for c in (ws, last):   # the connect pushes
            while True:
                try:
                    await asyncio.wait_for(c.recv(), 0.3)
                except asyncio.TimeoutError:
                    break
        for _ in range(n):
            t = time.perf_counter()
            await ws.send(REPLY_COMMAND)
            while not (await asyncio.wait_for(ws.recv(), 30)).startswith("msg="):
                pass
            samples.append((time.perf_counter() - t) * 1000)
            while not (await asyncio.wait_for(last.recv(), 30)).startswith("msg="):
                pass
    samples.sort()
    pick = lambda q: round(samples[min(len(samples) - 1, int(q * len(samples)))], 2)
    return {"commands": n, "answered": len(samples), "p50_ms": pick(0.5), "p99_ms": pick(0.99),
            "max_ms": round(samples[-1], 2), "seconds": round(time.monotonic() - start)}


async def cycles(n):
    ok = 0
    for i in range(n):
        try:
            async with websockets.connect(URL, max_size=None, open_timeout=20):
                ok += 1
        except Exception:
            pass
    return {"cycles": n, "connected": ok}


async def idle(n, seconds):
    clients = []
    for i in range(n):
        sock = connect(i)
        clients.append(await websockets.connect(URL, sock=sock, max_size=None, max_queue=None, ping_interval=None))

    async def drain(ws):   # a phone's page reads every frame (the replies to others' commands)
        try:
            async for _ in ws:
                pass
        except websockets.ConnectionClosed:
            pass
    readers = [asyncio.ensure_future(drain(c)) for c in clients]
    await asyncio.sleep(seconds)
    open_ = sum(1 for c in clients if c.open)
    await asyncio.gather(*(c.close() for c in clients))
    await asyncio.gather(*readers)
    return {"clients": n, "open_after": open_}


async def burst(n, words):
    async with websockets.connect(URL, max_size=None) as ws:
        await asyncio.sleep(0.5)
        frames = [("cmd=" + w) for w in words for _ in range(n)]
        # One write: every frame queued before the transport sends.
        for f in frames:
            asyncio.ensure_future(ws.send(f))
        replies = 0
        end = time.monotonic() + 30
        while time.monotonic() < end:
            try:
                frame = await asyncio.wait_for(ws.recv(), end - time.monotonic())
            except asyncio.TimeoutError:
                break
            if frame.startswith("msg="):
                replies += 1
    return {"sent": len(frames), "replies": replies}


def main():
    GiB = 1 << 30
    block = b"a" * 65536
    if PHASE == "halfopen":
        r = halfopen(int(ARGS[0]), float(ARGS[1]))
    elif PHASE == "body":
        r = stream_until_closed(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % GiB, block, GiB)
    elif PHASE == "chunked":
        r = stream_until_closed(b"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
                                b"10000\r\n" + block + b"\r\n", GiB)
    elif PHASE == "header":
        r = stream_until_closed(b"GET / HTTP/1.1\r\nX-Long: ", block, GiB // 4)
    elif PHASE == "pipelined":
        get = b"GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n"
        r = stream_until_closed(b"", get * 1000, 50000 * len(get))
    elif PHASE == "pingflood":
        r = pingflood(float(ARGS[0]))
    elif PHASE == "cycles":
        r = asyncio.run(cycles(int(ARGS[0])))
    elif PHASE == "commands":
        r = asyncio.run(commands(int(ARGS[0])))
    elif PHASE == "idle":
        r = asyncio.run(idle(int(ARGS[0]), float(ARGS[1])))
    elif PHASE == "burst":
        r = asyncio.run(burst(int(ARGS[0]), ARGS[1].split(",")))
    else:
        sys.exit("unknown phase " + PHASE)
    r["phase"] = PHASE
    print(json.dumps(r), flush=True)


if __name__ == "__main__":
    main()
