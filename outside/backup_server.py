#!/usr/bin/env python3
"""A stand-in of the product's backup server, for the tests and the demo.

Listens on 127.0.0.1 only and prints the port as the first line of its standard output.
It takes the transfer tool's two multipart forms at any path:

- upload (the form has a "qsn_file" part): the file is stored in the storage folder under
  the base name of the part's file name; the reply is "ok size=N crc=C" (zlib CRC-32).
- download (a "qsn_filename" field and no file part): the reply is the stored file of that
  base name, or 404 with a short text.

The query string tells it how to behave instead:
  reply=TEXT     upload reply body (percent-decoded, so %00 and %0D%0A work)
  fail=500       answer 500 with the reply text ("server failure" unless reply= is given)
  fail=reset     take (upload) or send (download) half the body, then reset the connection
  fail=stall     the same, but wait `seconds` (default 5) at the halfway point first
  delay=SECONDS  download: wait that long after logging the request, then answer as usual
  redirect=URL   answer 302 to URL with the body "moved"

Every request is written to the log (--log) as tab-separated lines, values escaped as
\\xNN outside printable ASCII:
  request N METHOD PATH
  header NAME VALUE
  field NAME VALUE
  file NAME FILENAME CONTENT-TYPE SIZE CRC STORED-PATH
  body BYTES FIRST-BYTE-TIME LAST-BYTE-TIME   (monotonic seconds; the body's arrival)
  outcome TEXT
  end N
A one-line summary of each request goes to standard error.
"""

import argparse
import http.server
import itertools
import os
import re
import socket
import struct
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

CHUNK = 1 << 20
MAX_HEADERS = 64 * 1024
MAX_TEXT_FIELD = 1 << 20


def escape(value):
    if isinstance(value, str):
        value = value.encode("utf-8", "surrogateescape")
    return "".join(chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02x" % b for b in value)


def stored_name(file_name):
    base = file_name.replace("\\", "/").rsplit("/", 1)[-1].replace("\0", "_")
    if not base or base.startswith("."):
        base = "_" + base
    return base


class BadRequest(Exception):
    pass


class Aborted(Exception):
    """The connection is to be reset (fail=reset / fail=stall)."""


class BodyReader:
    """The request body, read in large chunks up to Content-Length, timed as it arrives."""

    def __init__(self, rfile, length):
        self.rfile = rfile
        self.remaining = length
        self.total = 0
        self.first = None
        self.last = None

    def read(self, limit=CHUNK):
        if self.remaining <= 0:
            return b""
        chunk = self.rfile.read1(min(limit, self.remaining))
        if not chunk:
            raise BadRequest("body ended early")
        now = time.monotonic()
        if self.first is None:
            self.first = now
        self.last = now
        self.remaining -= len(chunk)
        self.total += len(chunk)
        return chunk


class MultipartParser:
    """Streams a multipart/form-data body: text fields kept, file parts written to disk."""

    def __init__(self, body, boundary, storage, stop_after=None):
        self.body = body
        self.delimiter = b"\r\n--" + boundary
        self.buf = bytearray(b"\r\n")  # so the first boundary looks like every other one
        self.storage = storage
        self.stop_after = stop_after  # body bytes after which a file part aborts (fail=reset)
        self.in_file = False
        self.parts = []  # (kind, name, value-or-file-info)

    def fill(self):
        stopping = self.stop_after is not None and self.in_file
        if stopping and self.body.total >= self.stop_after:
            raise Aborted()
        limit = CHUNK
        if stopping:
            limit = max(1, min(CHUNK, self.stop_after - self.body.total))
        chunk = self.body.read(limit)
        if not chunk:
            raise BadRequest("body ended inside the form")
        self.buf += chunk

    def take_until(self, marker, limit):
        while True:
            index = self.buf.find(marker)
            if index >= 0:
                value = bytes(self.buf[:index])
                del self.buf[: index + len(marker)]
                return value
            if len(self.buf) > limit:
                raise BadRequest("form part too large")
            self.fill()

    def parse(self):
        self.take_until(self.delimiter, MAX_HEADERS)  # preamble
        while True:
            while len(self.buf) < 2:
                self.fill()
            if self.buf[:2] == b"--":
                return self.parts
            if self.buf[:2] != b"\r\n":
                raise BadRequest("malformed boundary line")
            del self.buf[:2]
            headers = self.take_until(b"\r\n\r\n", MAX_HEADERS).decode("latin-1")
            disposition, content_type = "", ""
            for line in headers.split("\r\n"):
                key, _, value = line.partition(":")
                if key.strip().lower() == "content-disposition":
                    disposition = value
                elif key.strip().lower() == "content-type":
                    content_type = value.strip()
            params = {
                k: re.sub(r"\\(.)", r"\1", v)
                for k, v in re.findall(r';\s*(name|filename)="((?:[^"\\]|\\.)*)"', disposition)
            }
            name = params.get("name", "")
            if "filename" in params:
                self.parts.append(("file", name, self.read_file(params["filename"], content_type)))
            else:
                self.parts.append(("field", name, self.take_until(self.delimiter, MAX_TEXT_FIELD)))

    def read_file(self, file_name, content_type):
        fd, temp = tempfile.mkstemp(prefix=".incoming-", dir=self.storage)
        crc, size = 0, 0
        keep = len(self.delimiter) - 1
        self.in_file = True
        try:
            with os.fdopen(fd, "wb") as out:
                while True:
                    index = self.buf.find(self.delimiter)
                    end = index if index >= 0 else max(0, len(self.buf) - keep)
                    if end:
                        view = memoryview(self.buf)[:end]
                        out.write(view)
                        crc = zlib.crc32(view, crc)
                        size += end
                        view.release()
                        del self.buf[:end]
                    if index >= 0:
                        del self.buf[: len(self.delimiter)]
                        break
                    self.fill()
            target = os.path.join(self.storage, stored_name(file_name))
            os.replace(temp, target)
        except BaseException:
            os.unlink(temp)
            raise
        finally:
            self.in_file = False
        return {"filename": file_name, "type": content_type, "size": size, "crc": crc,
                "stored": target}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # so libcurl's "Expect: 100-continue" gets its answer
    server_version = "backup-server/1"

    def log_message(self, fmt, *args):
        pass  # the summary line below says what matters

    def do_GET(self):
        self.reply(405, b"post the form\n")

    def do_POST(self):
        number = next(self.server.counter)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        fail = query.get("fail", [""])[0]
        seconds = float(query.get("seconds", ["5"])[0])
        reply_text = query.get("reply", [None])[0]
        delay = float(query.get("delay", ["0"])[0])
        redirect = query.get("redirect", [None])[0]
        lines = ["request\t%d\t%s\t%s" % (number, self.command, escape(self.path))]
        lines += ["header\t%s\t%s" % (escape(k), escape(v)) for k, v in self.headers.items()]
        self.close_connection = True
        outcome = ""
        length = int(self.headers.get("Content-Length", "-1"))
        body = BodyReader(self.rfile, max(length, 0))
        try:
            if length < 0:
                raise BadRequest("no Content-Length")
            match = re.search(r"boundary=\"?([^\";]+)\"?", self.headers.get("Content-Type", ""))
            if not match:
                raise BadRequest("not a multipart form")
            stop_after = None
            if fail in ("reset", "stall"):
                stop_after = length // 2
            parser = MultipartParser(body, match.group(1).encode("latin-1"), self.server.storage,
                                     stop_after)
            try:
                parts = parser.parse()
            except Aborted:
                if fail == "stall":
                    time.sleep(seconds)
                outcome = "reset after %d body bytes" % body.total
                raise
            while body.read():
                pass  # epilogue
            for kind, name, value in parts:
                if kind == "field":
                    lines.append("field\t%s\t%s" % (escape(name), escape(value)))
                else:
                    lines.append("file\t%s\t%s\t%s\t%d\t%d\t%s" % (
                        escape(name), escape(value["filename"]), escape(value["type"]),
                        value["size"], value["crc"], escape(value["stored"])))
            fields = {name: value for kind, name, value in parts}
            if fail == "500":
                text = reply_text if reply_text is not None else "server failure"
                outcome = self.finish_log(lines, body, "500 " + text)
                self.reply(500, text.encode("latin-1", "replace"))
            elif redirect is not None:
                outcome = self.finish_log(lines, body, "302 to " + redirect)
                self.reply(302, b"moved\n", [("Location", redirect)])
            elif "qsn_file" in fields and isinstance(fields["qsn_file"], dict):
                info = fields["qsn_file"]
                text = reply_text
                if text is None:
                    text = "ok size=%d crc=%d" % (info["size"], info["crc"])
                outcome = self.finish_log(lines, body, "upload stored %s (%d bytes, crc %d)" % (
                    info["stored"], info["size"], info["crc"]))
                self.reply(200, text.encode("latin-1", "replace"))
            elif "qsn_filename" in fields:
                outcome = self.send_stored(lines, body, fields["qsn_filename"].decode(
                    "utf-8", "surrogateescape"), fail, seconds, delay)
            else:
                raise BadRequest("neither an upload nor a download form")
        except BadRequest as error:
            outcome = self.finish_log(lines, body, "400 " + str(error))
            self.reply(400, (str(error) + "\n").encode())
        except Aborted:
            self.finish_log(lines, body, outcome)
            self.reset()
        except (ConnectionError, socket.timeout) as error:
            outcome = self.finish_log(lines, body, "connection lost: %s" % error)
        print("request %d %s: %s" % (number, self.path, outcome), file=sys.stderr, flush=True)

    def send_stored(self, lines, body, file_name, fail, seconds, delay):
        path = os.path.join(self.server.storage, stored_name(file_name))
        if not os.path.isfile(path):
            outcome = self.finish_log(lines, body, "404 no such file " + path)
            self.reply(404, b"no such file\n")
            return outcome
        with open(path, "rb") as source:
            size = os.fstat(source.fileno()).st_size
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.flush()
            if fail in ("reset", "stall"):
                half = size // 2
                self.connection.sendfile(source, 0, half)
                outcome = self.finish_log(lines, body, "download %s reset after %d of %d bytes" % (
                    path, half, size))
                if fail == "stall":
                    time.sleep(seconds)
                self.reset()
                return outcome
            outcome = self.finish_log(lines, body, "download %s (%d bytes)" % (path, size))
            time.sleep(delay)
            if size:
                self.connection.sendfile(source, 0, size)
            return outcome

    def finish_log(self, lines, body, outcome):
        lines.append("body\t%d\t%.6f\t%.6f" % (body.total, body.first or 0, body.last or 0))
        lines.append("outcome\t" + escape(outcome))
        lines.append("end\t" + lines[0].split("\t")[1])
        self.server.write_log(lines)
        return outcome

    def reply(self, status, payload, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(payload)
        self.wfile.flush()

    def reset(self):
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, storage, log_path):
        super().__init__(("127.0.0.1", port), Handler)
        self.storage = storage
        self.counter = itertools.count(1)
        self.log_lock = threading.Lock()
        self.log = open(log_path, "a", encoding="ascii") if log_path else None

    def write_log(self, lines):
        if self.log:
            with self.log_lock:
                self.log.write("\n".join(lines) + "\n")
                self.log.flush()

    def handle_error(self, request, client_address):
        print("request from %s failed: %s" % (client_address, sys.exc_info()[1]),
              file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--storage", required=True, help="folder for uploaded files")
    parser.add_argument("--log", help="file that receives what each request carried")
    args = parser.parse_args()
    os.makedirs(args.storage, exist_ok=True)
    server = Server(args.port, args.storage, args.log)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
