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

The connection guard's attacks; "a phone" is a paired WebSocket from --phone (an address
none of the attackers uses) that must receive the program's connect push within 5 s:

  upgradesilent N SECONDS  N connections that each send a GET with "Upgrade: websocket"
                       and stay silent, held SECONDS while a phone tries every 3 s; how
                       many the server closed and how many of the phone's tries got in
  upgradebody N        N connections that each send that GET, a POST with a 400 KiB body
                       and close; then a phone tries 5 times, one a second
  pipelinedupgrade N   N connections that each send that GET and 400 pipelined GETs of
                       /index.html without reading; how many the server closed in 60 s
  keepalive N PERIOD SECONDS  N keep-alive connections (one small GET every PERIOD s
                       each, reconnecting when closed) held SECONDS while a phone tries
                       every 3 s (it stays connected 1 s each time, as after a locked screen)
  v6 N                 one GET on each of N connections from N addresses of one IPv6 /64
                       (--v6 HOST6 --v6-sources A,B,...); how many were answered

Heads whose lines end in a bare LF; "another client" is a paired WebSocket from --phone
that sends commands one after another (each once the reply before it came back) and
reports its longest round trip:

  barelfpins N SECONDS   N connections that each send a whole WebSocket handshake with
                       bare-LF line ends, each reopened as soon as the server closes it,
                       held SECONDS while a phone tries every 3 s
  lfcrlfflood N SECONDS  N connections that each pipeline GETs of
                       /dist/mobile-select.iife.min.js whose heads end in LF CRLF, never
                       reading, each reopened when closed, for SECONDS while a phone tries
                       every 3 s and another client sends commands

Heads whose Upgrade line the HTTP parser folds into the line before it, or whose Upgrade
field has a space before its colon or a folded value (the guard must refuse all of them):

  foldpins N SECONDS     N connections, each asking for /version.txt every 0.4 s with a
                       folded handshake (the three forms in turn), each reopened as soon as
                       the server closes it, held SECONDS while a phone tries every 3 s
  foldflood N SECONDS    N connections with a 4 KiB receive buffer, never reading, each
                       asking for /dist/mobile-select.iife.min.js every 50 ms with a folded
                       handshake, each reopened when closed, for SECONDS while a phone tries
                       every 3 s and another client sends commands

Commands that outlive their client:

  reconnectqueues N COMMANDS AFTER  N times a paired client that connects, writes COMMANDS
                       commands in one write (CloseAFile_999: a 1 ms wait, then an answer)
                       and leaves, one after another; meanwhile a paired client from --phone
                       sends a command every 0.25 s (a malformed AdCDS: answered at once)
                       and times its reply, and goes on for AFTER seconds after the last
                       one left; how many of the flood's replies came after its senders left
"""
import asyncio
import base64
import json
import os
import select
import socket
import sys
import time

import websockets

# The plain-TCP helpers of the server tests: reading one answer, telling a closed connection.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "unit", "remote"))
from conn_peer import read_answer, server_closed  # noqa: E402

HOST, PORT, KEY, PHASE = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
ARGS = sys.argv[5:]
SOURCES = [None]
for i, a in enumerate(list(ARGS)):
    if a == "--sources":
        SOURCES = ARGS[i + 1].split(",")
        del ARGS[i:i + 2]
        break
PHONE = None
V6_HOST = None
V6_SOURCES = []
for flag in ("--phone", "--v6", "--v6-sources"):
    if flag in ARGS:
        i = ARGS.index(flag)
        value = ARGS[i + 1]
        del ARGS[i:i + 2]
        if flag == "--phone":
            PHONE = value
        elif flag == "--v6":
            V6_HOST = value
        else:
            V6_SOURCES = value.split(",")
URL = "ws://%s:%d/ws?key=%s" % (HOST, PORT, KEY)
UPGRADE_GET = b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n\r\n"
SMALL_GET = b"GET /config.js HTTP/1.1\r\nHost: x\r\n\r\n"
REPLY_COMMAND = "cmd=OpenAFile_999"   # no such list entry: answered at once with a msg= frame (no wait)


RECEIVE_BUFFER = 0   # a receive buffer of this many bytes for the attack's connections, 0: the system's


def connect(i=0, blocking=True):
    s = socket.socket()
    if RECEIVE_BUFFER:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER)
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
    closed = sum(1 for s in held if server_closed(s))
    for s in held:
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


def phone_try(timeout=5.0):
    """A paired phone from PHONE: ms until the program's connect push, None when it did not get in."""
    async def attempt():
        s = socket.socket()
        if PHONE:
            s.bind((PHONE, 0))
        s.setblocking(False)
        t = time.perf_counter()
        try:
            await asyncio.wait_for(asyncio.get_running_loop().sock_connect(s, (HOST, PORT)), timeout)
            ws = await websockets.connect(URL, sock=s, max_size=None, open_timeout=timeout)
        except Exception:
            s.close()
            return None
        try:
            await asyncio.wait_for(ws.recv(), max(0.01, timeout - (time.perf_counter() - t)))
            ms = (time.perf_counter() - t) * 1000
            await asyncio.sleep(1)   # the page stays a moment, then the screen locks
            return ms
        except Exception:
            return None
        finally:
            await ws.close()
    return asyncio.run(attempt())


def phone_tries(seconds):
    """A phone tries every 3 s for SECONDS; the result of each try."""
    tries = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        tries.append(phone_try())
        time.sleep(3)
    return tries


def phone_summary(samples):
    got = [m for m in samples if m is not None]
    return {"phone_tries": len(samples), "phone_in": len(got),
            "phone_push_ms_max": round(max(got), 1) if got else None}


def upgradesilent(n, seconds):
    held = []
    for i in range(n):
        try:
            s = connect(i)
            s.sendall(UPGRADE_GET)
            s.setblocking(False)
            held.append(s)
        except OSError:
            pass
    tries = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        tries.append(phone_try())
        time.sleep(max(0, min(3, end - time.monotonic())))
    closed = sum(1 for s in held if server_closed(s))
    for s in held:
        s.close()
    r = {"opened": len(held), "closed_by_server": closed}
    r.update(phone_summary(tries))
    return r


def upgradebody(n):
    body = b"b" * (400 * 1024)
    post = b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(body) + body
    sent = 0
    for i in range(n):
        try:
            s = connect(i)
            s.sendall(UPGRADE_GET)
            s.setblocking(False)
            rest = post
            end = time.monotonic() + 0.5
            while rest and time.monotonic() < end:
                try:
                    rest = rest[s.send(rest):]
                except BlockingIOError:
                    time.sleep(0.01)
            sent += len(post) - len(rest)
            s.close()
        except OSError:
            pass
    tries = []
    for _ in range(5):
        tries.append(phone_try())
    r = {"connections": n, "body_bytes_taken": sent}
    r.update(phone_summary(tries))
    return r


def pipelinedupgrade(n):
    rest = b"GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n" * 400
    conns = []
    for i in range(n):
        try:
            s = connect(i)
            s.sendall(UPGRADE_GET)
            conns.append([s, rest])
        except OSError:
            pass
    # The pipelined GETs go once the first is answered (or refused), past the head.
    answered_by = time.monotonic() + 5
    for c in conns:
        select.select([c[0]], [], [], max(0, answered_by - time.monotonic()))
        c[0].setblocking(False)
    end = time.monotonic() + 60
    while time.monotonic() < end:
        for c in conns:
            if c[1]:
                try:
                    c[1] = c[1][c[0].send(c[1]):]
                except (BlockingIOError, OSError):
                    pass
        if all(server_closed(c[0]) for c in conns):
            break
        time.sleep(0.05)
    closed = sum(1 for c in conns if server_closed(c[0]))
    for c in conns:
        c[0].close()
    return {"connections": len(conns), "closed_by_server": closed}


def keepalive(n, period, seconds):
    import threading
    stop = threading.Event()
    stats = {"held_at_start": 0, "reconnects": 0}

    def attackers():
        conns = {}
        for i in range(n):
            try:
                conns[i] = (connect(i), 0.0)
            except OSError:
                pass
        stats["held_at_start"] = len(conns)
        while not stop.is_set():
            for i in range(n):
                if stop.is_set():
                    break
                s, last = conns.get(i, (None, 0.0))
                if s is None or server_closed(s):
                    if s is not None:
                        s.close()
                        stats["reconnects"] += 1
                    try:
                        s = connect(i)
                    except OSError:
                        conns.pop(i, None)
                        continue
                    last = 0.0
                now = time.monotonic()
                if now - last >= period + (i % 20) / 20.0:
                    try:
                        s.settimeout(5)
                        s.sendall(SMALL_GET)
                        if read_answer(s, now + 5):
                            last = now
                    except OSError:
                        pass
                conns[i] = (s, last)
            stop.wait(0.2)
        for s, _ in conns.values():
            s.close()

    t = threading.Thread(target=attackers)
    t.start()
    time.sleep(min(10, seconds / 4))   # the table fills first
    tries = phone_tries(seconds)
    stop.set()
    t.join()
    r = dict(stats)
    r.update(phone_summary(tries))
    return r


BARE_LF_HANDSHAKE = (b"GET /ws HTTP/1.1\nHost: x\nUpgrade: websocket\nConnection: Upgrade\n"
                     b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\nSec-WebSocket-Version: 13\n\n")
LF_CRLF_GET = b"GET /dist/mobile-select.iife.min.js HTTP/1.1\n\r\n"
HANDSHAKE_REST = b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"


def folded_heads(path):
    """The three heads the HTTP parser reads as a plain GET of path and a line-by-line
    reader as a WebSocket handshake: Upgrade folded onto Host, a space before Upgrade's
    colon, and a folded Upgrade value."""
    start = b"GET " + path + b" HTTP/1.1\r\nHost: x\r\n"
    return [start + b" Upgrade: websocket\r\nConnection: Upgrade\r\n" + HANDSHAKE_REST,
            start + b"Upgrade : websocket\r\nConnection: Upgrade\r\n" + HANDSHAKE_REST,
            start + b"Upgrade: websocket\r\n x\r\nConnection: Upgrade\r\n" + HANDSHAKE_REST]


def reopening(n, data, again, stop, stats, period=0.05):
    """Keeps n connections open, each sent data (as much as it takes at once; with again,
    once more on every pass of period seconds), opening a new one for each the server
    closes, until stop is set. data may be a list: connection i sends data[i % len]."""
    if isinstance(data, (bytes, bytearray)):
        data = [data]
    conns = {}
    while not stop.is_set():
        for i in range(n):
            s = conns.get(i)
            if s is not None and server_closed(s):
                s.close()
                s = None
                stats["reopened"] += 1
            if s is None:
                try:
                    s = connect(i, blocking=False)
                except OSError:
                    conns.pop(i, None)
                    continue
                conns[i] = s
            elif not again:
                continue
            try:
                s.send(data[i % len(data)])
            except (BlockingIOError, OSError):
                pass
        stop.wait(period)
    for s in conns.values():
        s.close()


def commander(stop, stats):
    """Another client: a paired WebSocket from --phone sending commands one after another
    while stop is unset; the longest round trip in ms and how many were answered."""
    async def run():
        s = socket.socket()
        if PHONE:
            s.bind((PHONE, 0))
        s.connect((HOST, PORT))
        async with websockets.connect(URL, sock=s, max_size=None, open_timeout=30) as ws:
            while not stop.is_set():
                t = time.perf_counter()
                await ws.send(REPLY_COMMAND)
                while not (await asyncio.wait_for(ws.recv(), 30)).startswith("msg="):
                    pass
                ms = (time.perf_counter() - t) * 1000
                stats["commands"] += 1
                stats["command_ms_max"] = round(max(stats["command_ms_max"], ms), 1)
    try:
        asyncio.run(run())
    except Exception as e:  # noqa: BLE001 - the figure says it failed
        stats["commander_error"] = type(e).__name__


def head_attack(n, seconds, data, again, with_commands, period=0.05):
    import threading
    stop = threading.Event()
    stats = {"connections": n, "reopened": 0}
    attackers = threading.Thread(target=reopening, args=(n, data, again, stop, stats, period))
    attackers.start()
    cmd = None
    if with_commands:
        stats.update({"commands": 0, "command_ms_max": 0.0})
        cmd = threading.Thread(target=commander, args=(stop, stats))
        cmd.start()
    time.sleep(min(5, seconds / 4))   # the attack builds up first
    tries = phone_tries(seconds)
    stop.set()
    attackers.join()
    if cmd:
        cmd.join()
    stats.update(phone_summary(tries))
    return stats


def v6(n):
    conns = []
    for i in range(n):
        s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        s.bind((V6_SOURCES[i % len(V6_SOURCES)], 0))
        s.settimeout(10)
        try:
            s.connect((V6_HOST, PORT))
            s.sendall(SMALL_GET)
            conns.append(s)
        except OSError:
            s.close()
    deadline = time.monotonic() + 10
    answered = sum(1 for s in conns if read_answer(s, deadline) == 200)
    for s in conns:
        s.close()
    return {"connections": n, "addresses": len(set(V6_SOURCES[:n])), "answered": answered}


def masked_text(text):
    """One masked WebSocket text frame (mask 0: the payload as it is)."""
    payload = text.encode()
    n = len(payload)
    head = bytes([0x81, 0x80 | n]) if n < 126 else bytes([0x81, 0x80 | 126, n >> 8, n & 0xFF])
    return head + b"\0\0\0\0" + payload


CLOSE_FRAME = bytes([0x88, 0x82, 0, 0, 0, 0, 0x03, 0xE8])   # 1000, masked with 0


async def reconnectqueues(n, per, after):
    import threading
    flood = masked_text("cmd=CloseAFile_999") * per + CLOSE_FRAME
    probe_cmd = "cmd=AdCDS_x"
    stats = {"connections": 0, "commands_sent": 0}
    done = threading.Event()
    ended = [0.0]

    def flooder():
        start = time.monotonic()
        for i in range(n):
            s = None
            try:
                s = connect(i)
                s.settimeout(10)
                s.sendall(ws_handshake())
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = s.recv(4096)
                    if not chunk:
                        raise OSError("closed before the answer")
                    head += chunk
                if not head.startswith(b"HTTP/1.1 101"):
                    raise OSError("not upgraded")
                s.sendall(flood)
                stats["connections"] += 1
                stats["commands_sent"] += per
                # Leaves as a page does: its close after the commands, then the server's.
                s.shutdown(socket.SHUT_WR)
                s.settimeout(2)
                while s.recv(65536):
                    pass
            except OSError:
                pass
            finally:
                if s is not None:
                    s.close()
        stats["flood_s"] = round(time.monotonic() - start, 1)
        ended[0] = time.monotonic()
        done.set()

    s = socket.socket()
    if PHONE:
        s.bind((PHONE, 0))
    s.connect((HOST, PORT))
    async with websockets.connect(URL, sock=s, max_size=None, max_queue=None) as ws:
        async def frame(wait):
            try:
                return await asyncio.wait_for(ws.recv(), wait)
            except asyncio.TimeoutError:
                return None
        while await frame(0.5) is not None:   # the connect push
            pass
        await ws.send(probe_cmd)
        answer = None
        while answer is None or not answer.startswith("msg="):
            answer = await asyncio.wait_for(ws.recv(), 30)
        counts = {"flood_replies": 0, "after_left": 0, "last_after_s": 0.0}
        got = asyncio.Event()

        async def reader():
            async for f in ws:
                if f == answer:
                    got.set()
                elif f.startswith("msg="):
                    counts["flood_replies"] += 1
                    if done.is_set():
                        counts["after_left"] += 1
                        counts["last_after_s"] = round(time.monotonic() - ended[0], 2)
        reading = asyncio.ensure_future(reader())
        samples = []
        thread = threading.Thread(target=flooder)
        thread.start()
        while not done.is_set() or time.monotonic() - ended[0] < after:
            got.clear()
            t = time.perf_counter()
            await ws.send(probe_cmd)
            try:
                await asyncio.wait_for(got.wait(), 30)
                samples.append((time.perf_counter() - t) * 1000)
            except asyncio.TimeoutError:
                samples.append(30000.0)
            await asyncio.sleep(0.25)
        thread.join()
        reading.cancel()
    samples.sort()
    r = dict(stats)
    r.update({"probes": len(samples), "probe_p50_ms": round(samples[len(samples) // 2], 1),
              "probe_max_ms": round(samples[-1], 1)})
    r.update(counts)
    return r


def main():
    global RECEIVE_BUFFER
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
    elif PHASE == "upgradesilent":
        r = upgradesilent(int(ARGS[0]), float(ARGS[1]))
    elif PHASE == "upgradebody":
        r = upgradebody(int(ARGS[0]))
    elif PHASE == "pipelinedupgrade":
        r = pipelinedupgrade(int(ARGS[0]))
    elif PHASE == "keepalive":
        r = keepalive(int(ARGS[0]), float(ARGS[1]), float(ARGS[2]))
    elif PHASE == "v6":
        r = v6(int(ARGS[0]))
    elif PHASE == "barelfpins":
        r = head_attack(int(ARGS[0]), float(ARGS[1]), BARE_LF_HANDSHAKE, False, False)
    elif PHASE == "lfcrlfflood":
        r = head_attack(int(ARGS[0]), float(ARGS[1]), LF_CRLF_GET * 64, True, True)
    elif PHASE == "foldpins":
        r = head_attack(int(ARGS[0]), float(ARGS[1]), folded_heads(b"/version.txt"), True, False, 0.4)
    elif PHASE == "foldflood":
        RECEIVE_BUFFER = 4096
        r = head_attack(int(ARGS[0]), float(ARGS[1]), folded_heads(b"/dist/mobile-select.iife.min.js"), True, True, 0.05)
    elif PHASE == "reconnectqueues":
        r = asyncio.run(reconnectqueues(int(ARGS[0]), int(ARGS[1]), float(ARGS[2])))
    else:
        sys.exit("unknown phase " + PHASE)
    r["phase"] = PHASE
    print(json.dumps(r), flush=True)


if __name__ == "__main__":
    main()
