#!/usr/bin/python3
"""A WebSocket peer for the server tests, built on python3-websockets.

ws_peer.py URL probe [--origin O]      prints "open" when the server keeps the connection
                                        for 300 ms (--wait S: S seconds), else "closed <code>"
                                        (every wait grown by TARNVEL_TEST_TIME_SCALE)
ws_peer.py URL big                     sends one text of 64 KiB + 1 byte, prints "closed <code>"
                                        (or "open" when the server kept it for 2 s, or --wait S)
ws_peer.py URL send TEXT... [--binary] sends the texts (and one binary frame), then closes
ws_peer.py URL collect CLIENTS COUNT [--close-one-after K]
                                        opens CLIENTS connections, prints "ready", then reads
                                        until each has COUNT frames (client 0 closes after K),
                                        and prints one JSON list of frames per client
"""
import argparse
import asyncio
import json
import os
import sys

import websockets


# The suite's time scale (TARNVEL_TEST_TIME_SCALE, never below 1): the waits below (for the
# server's answer or close, or to see it keep a connection) grow by it.
try:
    SCALE = max(1.0, float(os.environ.get("TARNVEL_TEST_TIME_SCALE", "1")))
except ValueError:
    SCALE = 1.0


def closed_code(exc):
    rcvd = getattr(exc, "rcvd", None)
    if rcvd is not None:
        return rcvd.code
    return getattr(exc, "code", 1006)


async def probe(url, origin, wait):
    try:
        async with websockets.connect(url, origin=origin, max_size=None) as ws:
            try:
                await asyncio.wait_for(ws.recv(), wait)
            except asyncio.TimeoutError:
                print("open")
                return
            print("open")
    except websockets.ConnectionClosed as e:
        print("closed %d" % closed_code(e))
    except websockets.InvalidStatusCode as e:
        print("status %d" % e.status_code)


async def big(url, wait):
    try:
        async with websockets.connect(url, max_size=None) as ws:
            await ws.send("x" * (64 * 1024 + 1))
            try:
                await asyncio.wait_for(ws.recv(), wait)
                print("open")
            except asyncio.TimeoutError:
                print("open")
    except websockets.ConnectionClosed as e:
        print("closed %d" % closed_code(e))


async def send(url, texts, binary):
    async with websockets.connect(url) as ws:
        for t in texts:
            await ws.send(t)
        if binary:
            await ws.send(b"\x00\x01binary")
        await asyncio.sleep(0.2 * SCALE)
    print("sent")


async def collect(url, clients, count, close_one_after):
    conns = [await websockets.connect(url, max_size=None) for _ in range(clients)]
    print("ready", flush=True)
    results = [[] for _ in range(clients)]

    async def reader(i, ws):
        try:
            while len(results[i]) < count:
                results[i].append(await ws.recv())
                if i == 0 and close_one_after is not None and len(results[i]) >= close_one_after:
                    await ws.close()
                    return
        except websockets.ConnectionClosed:
            return

    await asyncio.wait_for(asyncio.gather(*(reader(i, ws) for i, ws in enumerate(conns))), 30 * SCALE)
    for ws in conns:
        await ws.close()
    print(json.dumps(results))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("url")
    ap.add_argument("mode")
    ap.add_argument("rest", nargs="*")
    ap.add_argument("--origin")
    ap.add_argument("--binary", action="store_true")
    ap.add_argument("--close-one-after", type=int)
    ap.add_argument("--wait", type=float)
    a = ap.parse_args()
    if a.mode == "probe":
        asyncio.run(probe(a.url, a.origin, (0.3 if a.wait is None else a.wait) * SCALE))
    elif a.mode == "big":
        asyncio.run(big(a.url, (2 if a.wait is None else a.wait) * SCALE))
    elif a.mode == "send":
        asyncio.run(send(a.url, a.rest, a.binary))
    elif a.mode == "collect":
        asyncio.run(collect(a.url, int(a.rest[0]), int(a.rest[1]), a.close_one_after))
    else:
        sys.exit("unknown mode " + a.mode)


if __name__ == "__main__":
    main()
