"""The local service stand-in (outside/local_service.py) in this process, its event stream's
lines posted by the test, so that each line's moment is known."""

import importlib.util
import queue
import threading
import time


def load_service(path):
    found = importlib.util.spec_from_file_location("local_service", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def make_service(module, log_path):
    """The stand-in service, with the event stream's lines posted by this script."""

    class DrivenService(module.Service):
        def __init__(self, args, log):
            super().__init__(args, log)
            self.lines = queue.Queue()
            self.streams = []  # when each event-stream connection was accepted

        def _handle(self, conn):
            threading.current_thread().accepted_at = time.monotonic()
            super()._handle(conn)

        def _stream(self, conn):
            self.log.line("stream open")
            self.streams.append(threading.current_thread().accepted_at)
            try:
                while not self.stopping.is_set():
                    try:
                        line = self.lines.get(timeout=0.2)
                    except queue.Empty:
                        continue
                    conn.sendall(line.encode() + b"\n")
            except OSError:
                pass
            finally:
                self.log.line("stream closed")

    args = module.parse_args(["--port", "9560", "--log", log_path])
    return DrivenService(args, module.Log(log_path))


def log_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []
