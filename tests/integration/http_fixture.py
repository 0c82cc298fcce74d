#!/usr/bin/python3
"""A local web server for the tests: serves the files of a folder on 127.0.0.1 at a free port,
plus the misbehaving answers that the download tests need. Nothing here reaches outside the
machine.

As a program: `http_fixture.py --root DIR [--log FILE]` prints "PORT <n>" on its first line of
output once it listens, and serves until it is ended. From Python: `with FixtureServer(root) as s:`
gives `s.url("/files/a.exe")` and `s.requests()`.

Paths:
  /files/<path>                 the file (Content-Length, HEAD too)
  /nolength/<path>              the file without a length, ended by closing the connection
  /redirect/<n>/<path>          n redirects (302), then /files/<path>
  /loop                         a redirect to itself, for ever
  /to-file                      a redirect to file:///etc/passwd
  /to-ftp                       a redirect to ftp://127.0.0.1/x
  /status/<code>                that status with a short text body
  /truncated/<path>             the file's full length announced, half of it sent, then closed
  /disposition/<path>?name=<n>  the file with Content-Disposition: attachment; filename="<n>"
  /stall                        headers announcing 1000 bytes, 10 bytes sent, then silence
  /slow/<ms>/<path>             the file after a wait of ms milliseconds
  /huge                         headers announcing 5 GiB, 64 KiB sent, then silence
  /auth/<path>                  the file behind HTTP Basic authentication (user "tester",
                                password "fixture-password")
Every request is logged as one line: "<method> <path> <User-Agent>".
"""

import argparse
import base64
import http.server
import os
import socketserver
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TamarackFixture/1"

    def log_message(self, fmt, *args):
        pass

    def _log(self):
        line = "%s %s %s\n" % (self.command, self.path, self.headers.get("User-Agent", "-"))
        with self.server.log_lock:
            self.server.log_lines.append(line.rstrip("\n"))
            if self.server.log_path:
                with open(self.server.log_path, "a") as f:
                    f.write(line)

    def _file(self, rel):
        root = os.path.realpath(self.server.root)
        path = os.path.realpath(os.path.join(root, urllib.parse.unquote(rel)))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def _send(self, code, body=b"", headers=(), length=True):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _redirect(self, location):
        self._send(302, b"moved\n", [("Location", location)])

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        self._log()
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.lstrip("/").split("/", 1)
        kind, rest = parts[0], parts[1] if len(parts) > 1 else ""
        query = urllib.parse.parse_qs(url.query)
        if kind == "files":
            return self._serve(rest)
        if kind == "nolength":
            data = self._file(rest)
            if data is None:
                return self._send(404, b"not found\n")
            return self._send(200, data, [("Content-Type", "application/octet-stream")], length=False)
        if kind == "redirect":
            n, _, path = rest.partition("/")
            n = int(n)
            return self._redirect("/files/" + path if n <= 1 else "/redirect/%d/%s" % (n - 1, path))
        if kind == "loop":
            return self._redirect("/loop")
        if kind == "to-file":
            return self._redirect("file:///etc/passwd")
        if kind == "to-ftp":
            return self._redirect("ftp://127.0.0.1/x")
        if kind == "status":
            code = int(rest or "500")
            return self._send(code, ("status %d\n" % code).encode())
        if kind == "truncated":
            data = self._file(rest)
            if data is None:
                return self._send(404, b"not found\n")
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if kind == "disposition":
            data = self._file(rest)
            if data is None:
                return self._send(404, b"not found\n")
            name = query.get("name", ["file"])[0]
            return self._send(200, data, [("Content-Disposition", 'attachment; filename="%s"' % name)])
        if kind == "slow":
            ms, _, path = rest.partition("/")
            self.server.stopping.wait(int(ms) / 1000.0)
            return self._serve(path)
        if kind == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            while not self.server.stopping.wait(0.2):
                pass
            self.close_connection = True
            return
        if kind == "huge":
            self.send_response(200)
            self.send_header("Content-Length", str(5 << 30))
            self.end_headers()
            self.wfile.write(b"MZ" + b"\0" * 65534)
            self.wfile.flush()
            while not self.server.stopping.wait(0.2):
                pass
            self.close_connection = True
            return
        if kind == "auth":
            expected = "Basic " + base64.b64encode(b"tester:fixture-password").decode()
            if self.headers.get("Authorization") != expected:
                return self._send(401, b"who are you\n", [("WWW-Authenticate", 'Basic realm="fixture"')])
            return self._serve(rest)
        return self._send(404, b"not found\n")

    def _serve(self, rel):
        data = self._file(rel)
        if data is None:
            return self._send(404, b"not found\n")
        return self._send(200, data, [("Content-Type", "application/octet-stream")])


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class FixtureServer(object):
    def __init__(self, root, log_path=None):
        self.httpd = _Server(("127.0.0.1", 0), Handler)
        self.httpd.root = root
        self.httpd.log_path = log_path
        self.httpd.log_lines = []
        self.httpd.log_lock = threading.Lock()
        self.httpd.stopping = threading.Event()
        self.port = self.httpd.server_address[1]
        self._thread = None

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def requests(self):
        with self.httpd.log_lock:
            return list(self.httpd.log_lines)

    def start(self):
        self._thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self.httpd.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log")
    args = parser.parse_args()
    server = FixtureServer(args.root, args.log)
    sys.stdout.write("PORT %d\n" % server.port)
    sys.stdout.flush()
    try:
        # Ends with its parent: standard input closes when the test goes.
        server.start()
        sys.stdin.read()
    finally:
        server.stop()


if __name__ == "__main__":
    main()
