#!/usr/bin/env python3
"""A proxy for tests, on 127.0.0.1 only: HTTP (absolute-URI requests and CONNECT) or SOCKS5.

  recording_proxy.py --kind http|socks5 [--login USER:PASSWORD] --log FILE [--port-file FILE]

Listens on a free port of 127.0.0.1 and writes it to --port-file (or stdout). Every request it is
asked to pass on is written to --log as one line: "GET <absolute address>", "CONNECT host:port" or
"SOCKS host:port", after a login line "LOGIN <user:password as received>" when one was sent. With
--login, a request without those credentials is answered 407 (HTTP) or refused (SOCKS5 user/password
method). It passes requests on only to 127.0.0.1 and ends by itself after --lifetime seconds.
"""
import argparse
import base64
import select
import socket
import socketserver
import sys
import threading
import time

LOCK = threading.Lock()


def record(log, line):
    with LOCK:
        with open(log, "a", encoding="utf-8") as out:
            out.write(line + "\n")


def pipe(a, b, deadline):
    sockets = [a, b]
    while time.time() < deadline:
        ready, _, _ = select.select(sockets, [], [], 1.0)
        for s in ready:
            data = s.recv(65536)
            if not data:
                return
            (b if s is a else a).sendall(data)


def connect_local(host, port):
    if host not in ("127.0.0.1", "localhost"):
        raise OSError("only 127.0.0.1 is reached")
    return socket.create_connection(("127.0.0.1", port), timeout=10)


class HttpProxy(socketserver.StreamRequestHandler):
    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.request.recv(65536)
            if not chunk:
                return
            head += chunk
        header, _, rest = head.partition(b"\r\n\r\n")
        lines = header.decode("latin-1").split("\r\n")
        method, target, version = lines[0].split(" ", 2)
        fields = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            fields[name.strip().lower()] = value.strip()
        login = self.server.login
        if login is not None:
            given = fields.get("proxy-authorization", "")
            if given:
                try:
                    record(self.server.log, "LOGIN " + base64.b64decode(given.split(" ", 1)[1]).decode())
                except Exception:
                    record(self.server.log, "LOGIN ?")
            if given != "Basic " + base64.b64encode(login.encode()).decode():
                self.request.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                     b"Proxy-Authenticate: Basic realm=\"tav-proxy\"\r\n"
                                     b"Content-Length: 0\r\nConnection: close\r\n\r\n")
                return
        deadline = time.time() + 60
        if method == "CONNECT":
            record(self.server.log, "CONNECT " + target)
            host, _, port = target.rpartition(":")
            try:
                upstream = connect_local(host, int(port))
            except OSError:
                self.request.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            pipe(self.request, upstream, deadline)
            upstream.close()
            return
        record(self.server.log, method + " " + target)
        if not target.startswith("http://"):
            self.request.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            return
        authority, _, path = target[len("http://"):].partition("/")
        host, _, port = authority.partition(":")
        try:
            upstream = connect_local(host, int(port or 80))
        except OSError:
            self.request.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        kept = [l for l in lines[1:] if not l.lower().startswith(("proxy-", "connection:"))]
        upstream.sendall(("%s /%s %s\r\n" % (method, path, version)).encode("latin-1") +
                         "\r\n".join(kept + ["Connection: close"]).encode("latin-1") + b"\r\n\r\n" + rest)
        pipe(self.request, upstream, deadline)
        upstream.close()


class Socks5Proxy(socketserver.StreamRequestHandler):
    def read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.request.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def handle(self):
        try:
            version, count = self.read(2)
            methods = self.read(count)
            login = self.server.login
            if login is None:
                self.request.sendall(b"\x05\x00")
            else:
                if 2 not in methods:
                    self.request.sendall(b"\x05\xff")
                    return
                self.request.sendall(b"\x05\x02")
                _, ulen = self.read(2)
                user = self.read(ulen)
                (plen,) = self.read(1)
                password = self.read(plen)
                given = (user + b":" + password).decode()
                record(self.server.log, "LOGIN " + given)
                if given != login:
                    self.request.sendall(b"\x01\x01")
                    return
                self.request.sendall(b"\x01\x00")
            _, command, _, kind = self.read(4)
            if kind == 1:
                host = socket.inet_ntoa(self.read(4))
            elif kind == 3:
                (n,) = self.read(1)
                host = self.read(n).decode()
            else:
                self.request.sendall(b"\x05\x08\x00\x01" + bytes(6))
                return
            port = int.from_bytes(self.read(2), "big")
            record(self.server.log, "SOCKS %s:%d" % (host, port))
            try:
                upstream = connect_local(host, port)
            except OSError:
                self.request.sendall(b"\x05\x05\x00\x01" + bytes(6))
                return
            self.request.sendall(b"\x05\x00\x00\x01" + bytes(6))
            pipe(self.request, upstream, time.time() + 60)
            upstream.close()
        except (EOFError, ValueError, OSError):
            return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kind", choices=["http", "socks5"], default="http")
    parser.add_argument("--login")
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file")
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), HttpProxy if args.kind == "http" else Socks5Proxy)
    server.login = args.login
    server.log = args.log
    open(args.log, "a").close()
    port = str(server.server_address[1])
    if args.port_file:
        with open(args.port_file + ".part", "w") as out:
            out.write(port)
        import os
        os.replace(args.port_file + ".part", args.port_file)
    else:
        print(port, flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    time.sleep(args.lifetime)
    server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
