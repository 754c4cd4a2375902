#!/usr/bin/env python3
"""Local HTTPS server for the updater's tests.

Listens on 127.0.0.1 only, on free ports (one per server), and writes them to the ports file once
it listens. Answers GET requests from a routes file that the test may rewrite at any time (read
anew for every request) and appends every request with its headers to the log file. Ends by
itself after --lifetime seconds, so a test that dies cannot leave it running for long.
"""
import argparse
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 1 << 20


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ports", required=True)
    parser.add_argument("--servers", type=int, default=2)
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    log_lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # A client that stops talking releases its thread after this many seconds.
        timeout = 30

        def log_message(self, *unused):
            pass

        def do_GET(self):
            with log_lock, open(args.log, "a", encoding="utf-8") as log:
                headers = {k.lower(): v for k, v in self.headers.items()}
                log.write(json.dumps({"server": self.server.index, "path": self.path,
                                      "headers": headers}) + "\n")
            try:
                with open(args.routes, encoding="utf-8") as f:
                    routes = json.load(f)
            except FileNotFoundError:
                routes = {}
            route = routes.get(self.path)
            if route is None:
                route = {"status": 404, "body": "not found"}
            time.sleep(route.get("delay", 0))
            body_file = route.get("body_file")
            if body_file is not None:
                size = os.path.getsize(body_file)
            else:
                body = route.get("body", "").encode("utf-8")
                size = len(body)
            length = route.get("length", size)
            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(length))
            if length != size:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            if body_file is not None:
                with open(body_file, "rb") as f:
                    while True:
                        piece = f.read(CHUNK)
                        if not piece:
                            break
                        self.wfile.write(piece)
            else:
                self.wfile.write(body)
            self.wfile.flush()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    servers = []
    for index in range(args.servers):
        server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        server.index = index
        server.socket = context.wrap_socket(server.socket, server_side=True)
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()

    ports = " ".join(str(s.server_address[1]) for s in servers)
    with open(args.ports + ".tmp", "w", encoding="utf-8") as f:
        f.write(ports + "\n")
    os.replace(args.ports + ".tmp", args.ports)
    time.sleep(args.lifetime)
    os._exit(0)


if __name__ == "__main__":
    main()
