"""A loopback SMTP server for the crash-mail test: aiosmtpd on ADDRESS:PORT
writes each message it accepts to OUTFILE (envelope lines, then the data
exactly as received) and prints "ready" once it listens.

Usage: SmtpSink.py ADDRESS PORT OUTFILE
"""
import signal
import sys
import time

from aiosmtpd.controller import Controller


class Sink:
    def __init__(self, path):
        self.path = path

    async def handle_DATA(self, server, session, envelope):
        with open(self.path, "wb") as out:
            out.write(b"MAIL FROM: " + envelope.mail_from.encode() + b"\r\n")
            out.write(b"RCPT TO: " + ",".join(envelope.rcpt_tos).encode() + b"\r\n\r\n")
            out.write(envelope.original_content)
        return "250 Message accepted"


def main():
    if len(sys.argv) != 4 or sys.argv[1].startswith("-"):
        print(__doc__.strip())
        return 0 if "--help" in sys.argv else 2
    address, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    controller = Controller(Sink(path), hostname=address, port=port)
    try:
        controller.start()
    except Exception as error:  # the address or port cannot be had
        print("failed: %s" % error, flush=True)
        return 1
    print("ready", flush=True)
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(0))
    try:
        while True:
            time.sleep(1)
    finally:
        controller.stop()


if __name__ == "__main__":
    sys.exit(main())
