#!/usr/bin/env python3
"""A small page server on 127.0.0.1 for the cluster test: every path answers with the same short HTML
page. It binds a free port, writes the port into the file named by its first argument once it listens,
and serves until it is ended."""

import http.server
import os
import sys

PAGE = b"<!doctype html><title>service</title><p>A service page.</p>"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, format, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    port_file = sys.argv[1]
    with open(port_file + ".new", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".new", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
