#!/usr/bin/env python3
"""A stand-in for the problem-report service, on 127.0.0.1 only.

Records every multipart part of each POST (name, file name, content type, body as hex) as one
JSON line in --record, then answers as told: --status N (default 200), --delay S seconds
before answering, --drop (close the connection after reading part of the body, no answer),
--silent (read everything, never answer), --location URL (sent with the answer, for redirects),
--hold-first PATH (the first POST, once recorded, is answered only when PATH exists, at most
after 120 s).
A GET is recorded as a line without parts and answered 200. Prints the bound port on its first
line.
"""
import argparse
import json
import os
import socket
import sys
import threading
import time
from email.parser import BytesParser
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def time_scale():
    """The suite's time scale (TARNVEL_TEST_TIME_SCALE, never below 1): bounds on work grow by it."""
    try:
        return max(1.0, float(os.environ.get("TARNVEL_TEST_TIME_SCALE", "1")))
    except ValueError:
        return 1.0


def parse_parts(content_type, body):
    message = BytesParser().parsebytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    parts = []
    for part in message.get_payload():
        payload = part.get_payload(decode=True) or b""
        parts.append({
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "type": part.get("Content-Type", ""),
            "body": payload.hex(),
        })
    return parts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--record", required=True)
    ap.add_argument("--status", type=int, default=200)
    ap.add_argument("--delay", type=float, default=0)
    ap.add_argument("--drop", action="store_true")
    ap.add_argument("--silent", action="store_true")
    ap.add_argument("--location")
    ap.add_argument("--hold-first")
    args = ap.parse_args()
    posts = [0]
    posts_lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_GET(self):
            with open(args.record, "a") as f:
                f.write(json.dumps({"path": self.path, "method": "GET", "parts": []}) + "\n")
            self.send_response(200)
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"ok")

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            if args.drop:
                self.rfile.read(min(length, 1024))
                self.connection.shutdown(socket.SHUT_RDWR)
                self.close_connection = True
                return
            body = self.rfile.read(length)
            with open(args.record, "a") as f:
                f.write(json.dumps({"path": self.path,
                                    "parts": parse_parts(self.headers.get("Content-Type", ""), body)}) + "\n")
            with posts_lock:
                posts[0] += 1
                first = posts[0] == 1
            if first and args.hold_first:
                deadline = time.monotonic() + 120 * time_scale()
                while not os.path.exists(args.hold_first) and time.monotonic() < deadline:
                    time.sleep(0.02)
            if args.silent:
                time.sleep(3600)
                return
            if args.delay:
                time.sleep(args.delay)
            reason = "Custom" if args.status not in self.responses else None
            self.send_response(args.status, reason)
            if args.location:
                self.send_header("Location", args.location)
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"ok")

    # A test that ends without stopping the receiver (a crash, a sanitizer's abort) must not
    # leave it holding the test's output: the test runner waits for that to close.
    parent = os.getppid()

    def leave_with_parent():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=leave_with_parent, daemon=True).start()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
