"""The local service stand-in answers and streams as the tests of the agent expect."""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SERVICE = os.path.join(os.path.dirname(__file__), "..", "..", "outside", "local_service.py")
PATIENCE = 20.0  # a ceiling for a slow machine, not a measured figure


class RunningService:
    """The service on a free port with its log in a temporary folder."""

    def __init__(self, *args, events=None):
        self.dir = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.dir.name, "log")
        argv = [sys.executable, SERVICE, "--port", "0", "--log", self.log, *args]
        if events is not None:
            path = os.path.join(self.dir.name, "events")
            with open(path, "wb") as f:
                f.write(events)
            argv += ["--events", path]
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True)
        first = self.proc.stdout.readline().strip()
        assert first.startswith("listening on 127.0.0.1:"), first
        self.port = int(first.rsplit(":", 1)[1])

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=PATIENCE)

    def log_lines(self):
        with open(self.log, encoding="utf-8") as f:
            return f.read().splitlines()

    def wait_for_log(self, line):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            if os.path.exists(self.log) and line in self.log_lines():
                return
            time.sleep(0.02)
        raise AssertionError("log never showed %r: %r" % (line, self.log_lines()))

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout=PATIENCE)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.dir.cleanup()


def read_all(conn):
    data = b""
    while True:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk


class LocalServiceTest(unittest.TestCase):
    def test_console_command_replies(self):
        for reply, check in [
            ("1", lambda d: d == b"gotoresult:1\n"),
            ("0", lambda d: d == b"gotoresult:0\n"),
            ("close", lambda d: d == b""),
            ("junk", lambda d: len(d) > 1_000_000 and d.endswith(b"\ngotoresult:1\n")
             and d.count(b"gotoresult") == 1),
        ]:
            with self.subTest(reply=reply), RunningService("--reply", reply) as svc:
                with svc.connect() as conn:
                    conn.sendall(b"gotoshow_splash\n")
                    self.assertTrue(check(read_all(conn)))
                svc.wait_for_log("command gotoshow_splash")
                self.assertEqual(svc.stop(), 0)

    def test_hang_never_answers_and_sigterm_ends_it_cleanly(self):
        with RunningService("--reply", "hang") as svc, svc.connect() as conn:
            conn.sendall(b"gotobackup\n")
            svc.wait_for_log("command gotobackup")
            self.assertEqual(svc.stop(), 0)
            self.assertEqual(read_all(conn), b"")

    def test_update_answers_are_only_logged(self):
        with RunningService("--reply", "1") as svc:
            with svc.connect() as conn:
                conn.sendall(b"[TRAY]userRequiresUpdate\n")
                conn.shutdown(socket.SHUT_WR)
                self.assertEqual(read_all(conn), b"")
            svc.wait_for_log("tray [TRAY]userRequiresUpdate")
            self.assertNotIn("command [TRAY]userRequiresUpdate", svc.log_lines())

    def test_event_stream_sends_the_script_until_close(self):
        events = (b"display_message:hello\n#sleep 0.1\n[SERVICE]updateAvailable\n"
                  b"qsn_cloud:1\n#close\nnever sent\n")
        with RunningService(events=events) as svc:
            with svc.connect() as conn:
                self.assertEqual(read_all(conn),
                                 b"display_message:hello\n[SERVICE]updateAvailable\nqsn_cloud:1\n")
            svc.wait_for_log("stream closed")
            self.assertEqual(svc.log_lines(), ["stream open", "stream closed"])

    def test_event_stream_stays_open_after_the_script(self):
        with RunningService(events=b"qsn_cloud:0") as svc, svc.connect() as conn:
            svc.wait_for_log("stream open")
            self.assertEqual(conn.recv(100), b"qsn_cloud:0\n")
            self.assertEqual(svc.stop(), 0)
            self.assertEqual(read_all(conn), b"")
            self.assertEqual(svc.log_lines(), ["stream open", "stream closed"])


if __name__ == "__main__":
    unittest.main()
