"""A scripted web portal for the portal client's tests: HTTPS (or plain
HTTP without a certificate) on 127.0.0.1, answering each request with the
next step of SCRIPT and writing what it received to LOG. Prints
"ready PORT" once it listens.

SCRIPT has one step a line: "STATUS PATH HOLD BODYHEX [BODYBYTES]"; HOLD 1
never answers (the client's time limit ends the request), BODYBYTES > 0
answers that many bytes of "x" instead of the body. A request that does
not match its step's path is answered 599. LOG gets one line per request:
the method, path, Authorization header and body, each hex-encoded,
separated by blanks.

Usage: PortalPeer.py SCRIPT LOG [CERT KEY]
"""
import http.server
import ssl
import sys
import threading


def main():
    if len(sys.argv) not in (3, 5) or any(a.startswith("-") for a in sys.argv[1:]):
        print(__doc__.strip())
        return 0 if "--help" in sys.argv else 2
    steps = []
    with open(sys.argv[1]) as script:
        for line in script:
            words = line.split()
            if words:
                steps.append(words)
    log = open(sys.argv[2], "w")
    lock = threading.Lock()
    held = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length else b""
            with lock:
                fields = [self.command, self.path, self.headers.get("Authorization", "")]
                log.write(" ".join([f.encode().hex() or "-" for f in fields] + [body.hex() or "-"]) + "\n")
                log.flush()
                step = steps.pop(0) if steps else None
            if step is None or step[1] != self.path:
                self.reply(599, b"unexpected request")
                return
            if step[2] == "1":
                held.wait(60)
                return
            count = int(step[4]) if len(step) > 4 else 0
            self.reply(int(step[0]), b"x" * count if count else bytes.fromhex(step[3] if step[3] != "-" else ""))

        def reply(self, status, data):
            self.send_response(status)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        do_GET = answer
        do_POST = answer

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # refused handshakes are what some tests want

    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 5:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("ready %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
