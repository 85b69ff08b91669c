"""A local HTTPS server for the HTTP client tests: prints its port, then serves a few fixed paths.

Arguments: certificate, key, and optionally a folder whose files are served under /files/."""
import http.server
import os
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        port = self.server.server_address[1]
        if self.path == "/hello":
            self.answer(200, b"hello over https")
        elif self.path == "/missing":
            self.answer(404, b"not here")
        elif self.path == "/to-https":
            self.redirect(f"https://127.0.0.1:{port}/hello")
        elif self.path == "/to-plain":
            self.redirect(f"http://127.0.0.1:{port}/hello")
        elif self.path.startswith("/files/") and len(sys.argv) > 3:
            self.serve_file(os.path.basename(self.path[len("/files/"):]))
        elif self.path.startswith("/plain/"):
            self.redirect(f"http://127.0.0.1:{port}/files/{self.path[len('/plain/'):]}")
        elif self.path.startswith("/status/"):
            self.answer(int(self.path[len("/status/"):]), b"status")
        elif self.path == "/oversized":
            # Announces a terabyte, sends a few bytes and closes.
            self.send_response(200)
            self.send_header("Content-Length", str(10**12))
            self.end_headers()
            self.wfile.write(b"partial")
        elif self.path == "/big":
            self.answer(200, b"x" * (2 * 1024 * 1024))
        elif self.path == "/endless":
            self.endless()
        else:
            self.answer(500, b"unknown path")

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def serve_file(self, name):
        try:
            with open(os.path.join(sys.argv[3], name), "rb") as f:
                body = f.read()
        except OSError:
            self.answer(404, b"no such file")
            return
        self.answer(200, body)

    def endless(self):
        # No length: the body runs until the client hangs up (bounded, so the server stops anyway).
        self.send_response(200)
        self.end_headers()
        chunk = b"y" * 65536
        try:
            for _ in range(16 * 1024):
                self.wfile.write(chunk)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
