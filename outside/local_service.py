#!/usr/bin/env python3
"""Stand-in for the product's local service: the line protocol the tray agent talks.

A connection that writes a line within ~300 ms is a console-command connection: the line is
logged and answered as --reply says ("[TRAY]..." lines are only logged). Any other connection
is an event stream: it gets the lines of --events, then stays open until the peer goes.

    python3 outside/local_service.py [--host 127.0.0.1] [--port 9560]
        [--reply 1|0|close|hang|junk] [--events FILE] [--log FILE]
        [--flood MIB] [--cut TEXT]

--port 0 takes a free port; the first line on standard output is "listening on HOST:PORT".
In the events file, "#sleep N" pauses N seconds and "#close" closes the stream.
--flood MIB first sends MIB mebibytes of lines no agent acts on (logged "flood sent" once
written), then the events. --cut TEXT ends every stream, after its events, with TEXT and no
line feed, then closes it (logged "stream cut").
Standard library only, so the tests and the demo can run it anywhere.
"""

import argparse
import select
import signal
import socket
import sys
import threading

COMMAND_WINDOW = 0.3  # seconds a new connection has to write before it counts as a stream
LINE_TIMEOUT = 5.0  # seconds to finish a line once it has begun
JUNK_BYTES = 4 * 1024 * 1024
JUNK_LINE = b"noise from the console, not a reply line\n"
FLOOD_LINE = b"flood: a line of the service that no agent acts on, sent again and again\n"
MIB = 1024 * 1024


class Log:
    """Thread-safe, flushed log lines, to a file or to standard output."""

    def __init__(self, path):
        self._lock = threading.Lock()
        self._out = open(path, "a", encoding="utf-8") if path else sys.stdout

    def line(self, text):
        with self._lock:
            self._out.write(text + "\n")
            self._out.flush()


class Service:
    def __init__(self, args, log):
        self.args = args
        self.log = log
        self.stopping = threading.Event()
        self._lock = threading.Lock()
        self._open = set()
        self._threads = []
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((args.host, args.port))
        self.listener.listen(16)

    def address(self):
        host, port = self.listener.getsockname()[:2]
        return "%s:%d" % (host, port)

    def serve(self):
        while not self.stopping.is_set():
            ready, _, _ = select.select([self.listener], [], [], 0.2)
            if not ready:
                continue
            try:
                conn, _ = self.listener.accept()
            except OSError:
                continue
            with self._lock:
                self._open.add(conn)
            thread = threading.Thread(target=self._handle, args=(conn,), daemon=True)
            self._threads = [t for t in self._threads if t.is_alive()] + [thread]
            thread.start()

    def stop(self):
        """Ends every connection so blocked handlers return, then closes the listener."""
        self.stopping.set()
        with self._lock:
            conns = list(self._open)
        for conn in conns:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self.listener.close()
        for thread in self._threads:
            thread.join(timeout=2.0)  # let each handler write its last log line

    def _handle(self, conn):
        try:
            readable, _, _ = select.select([conn], [], [], COMMAND_WINDOW)
            if readable:
                self._command(conn)
            else:
                self._stream(conn)
        except OSError:
            pass  # the peer went away mid-exchange; nothing to answer any more
        finally:
            with self._lock:
                self._open.discard(conn)
            conn.close()

    # --- console commands -------------------------------------------------------------

    def _read_line(self, conn):
        """The first line without its line feed; None when the peer wrote nothing at all."""
        data = b""
        conn.settimeout(LINE_TIMEOUT)
        try:
            while b"\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
        except socket.timeout:
            pass
        finally:
            conn.settimeout(None)
        if not data:
            return None
        return data.split(b"\n", 1)[0]

    def _command(self, conn):
        line = self._read_line(conn)
        if line is None:
            self._stream(conn)  # it only closed or half-closed: treat it as a stream that ended
            return
        text = line.decode("ascii", errors="backslashreplace")
        if text.startswith("[TRAY]"):
            self.log.line("tray " + text)
            self._drain(conn)
            return
        self.log.line("command " + text)
        reply = self.args.reply
        if reply in ("1", "0"):
            conn.sendall(b"gotoresult:" + reply.encode() + b"\n")
        elif reply == "junk":
            junk = JUNK_LINE * (JUNK_BYTES // len(JUNK_LINE))
            conn.sendall(junk + b"gotoresult:1\n")
        elif reply == "hang":
            self._drain(conn)
        # "close": no reply at all; the connection is closed on return

    def _drain(self, conn):
        """Reads and drops whatever comes until the peer closes or the service stops."""
        while not self.stopping.is_set():
            if not conn.recv(4096):
                return

    # --- event stream ---------------------------------------------------------------------

    def _event_lines(self):
        if not self.args.events:
            return []
        with open(self.args.events, "rb") as f:
            data = f.read()
        lines = data.split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()
        return lines

    def _stream(self, conn):
        self.log.line("stream open")
        try:
            if self.args.flood:
                block = (FLOOD_LINE * (MIB // len(FLOOD_LINE) + 1))[:MIB]
                block = block[: block.rfind(b"\n") + 1]
                for _ in range(self.args.flood):
                    conn.sendall(block)
                self.log.line("flood sent")
            for line in self._event_lines():
                if line.startswith(b"#sleep"):
                    if self.stopping.wait(sleep_seconds(line)):
                        return
                elif line.rstrip(b"\r") == b"#close":
                    return
                else:
                    conn.sendall(line + b"\n")
            if self.args.cut is not None:
                conn.sendall(self.args.cut.encode())
                self.log.line("stream cut")
                return
            self._drain(conn)
        except OSError:
            pass
        finally:
            self.log.line("stream closed")


def sleep_seconds(line):
    """N of a "#sleep N" line; one second when N is missing or not a number."""
    parts = line.split()
    try:
        return max(0.0, float(parts[1]))
    except (IndexError, ValueError):
        return 1.0


def parse_args(argv):
    p = argparse.ArgumentParser(description="Stand-in for the product's local service.")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=9560)
    p.add_argument("--reply", default="1", choices=["1", "0", "close", "hang", "junk"])
    p.add_argument("--events", help="lines sent on every event-stream connection")
    p.add_argument("--log", help="append log lines here instead of standard output")
    p.add_argument("--flood", type=int, default=0, metavar="MIB",
                   help="mebibytes of ignored lines sent first on every event stream")
    p.add_argument("--cut", metavar="TEXT",
                   help="text without a line feed that ends every event stream")
    return p.parse_args(argv)


def main(argv):
    args = parse_args(argv)
    log = Log(args.log)
    try:
        service = Service(args, log)
    except OSError as e:
        print("cannot listen on %s:%d: %s" % (args.host, args.port, e.strerror), file=sys.stderr)
        return 1

    def on_signal(_signum, _frame):
        service.stopping.set()

    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    print("listening on " + service.address(), flush=True)
    service.serve()
    service.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
