"""What the fake servers of tests/fakes share: the lines they report to the test, the handler's
answer, and serving on 127.0.0.1 (over TLS when given a certificate) with stalled calls let go by
lines on stdin. Python stdlib only."""
import http.server
import ssl
import sys
import threading


class Console:
    """Lines to the test ("PORT <n>", "REQUEST ...", "STALLED"), numbered calls and stalls."""

    def __init__(self):
        self.lock = threading.Lock()
        self.release = threading.Semaphore(0)
        self.count = 0

    def say(self, line):
        with self.lock:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()

    def next_call(self):
        with self.lock:
            self.count += 1
            return self.count

    def stall(self):
        """Waits for a line on stdin (or for the test to end)."""
        self.say("STALLED")
        self.release.acquire()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in separate writes: without this a kept-alive connection waits for the
    # client's delayed acknowledgement before each answer's body.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def send(self, status, body, ctype="text/xml; charset=utf-8", headers=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)


def serve(handler, console, cert="", key=""):
    """Serves until killed; says "PORT <n>" once it listens."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)

    def watch_stdin():
        for _ in sys.stdin:
            console.release.release()
        console.release.release(1000)  # the test ended: let every stalled call go

    threading.Thread(target=watch_stdin, daemon=True).start()
    console.say("PORT %d" % server.server_address[1])
    server.serve_forever()
