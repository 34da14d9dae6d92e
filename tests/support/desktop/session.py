"""The desktop's handle for a scenario: the local service stand-in, the agent, the panel, the
session bus; a service restart; a scenario's run. Needs python3-dbus (a skip without)."""

import os
import signal
import subprocess
import sys
import tempfile

from desktop.checks import check, failures, report, wait_for
from desktop.screen import Shot, agent_windows, find_icon, keep_shots_in
from desktop.sni import Item, dbus, item_address, registered_items


class Desktop:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp()
        self.service_log = os.path.join(self.work, "service.log")
        self.agent_log = os.path.join(self.work, "agent.log")
        self.service = None
        self.agent = None
        self.bus = dbus.SessionBus()
        keep_shots_in(getattr(args, "shots", None))

    # The outside product's local service on port 9560, answering every command with reply
    # (1: handled).
    def start_service(self, events=None, reply="1"):
        command = [sys.executable, self.args.service, "--port", "9560", "--log", self.service_log,
                   "--reply", reply]
        if events:
            path = os.path.join(self.work, "events")
            with open(path, "w", encoding="utf-8") as f:
                f.write(events)
            command += ["--events", path]
        self.service = subprocess.Popen(command, stdout=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.service_log), 5)

    def stop_service(self):
        if self.service:
            self.service.send_signal(signal.SIGTERM)
            self.service.wait(10)
            self.service = None

    def service_lines(self):
        try:
            with open(self.service_log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def start_agent(self):
        with open(self.agent_log, "w") as log:
            self.agent = subprocess.Popen([self.args.agent], stdout=log, stderr=log)

    def agent_output(self):
        with open(self.agent_log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.agent:
            self.agent.terminate()
            try:
                self.agent.wait(10)
            except subprocess.TimeoutExpired:
                self.agent.kill()
        self.stop_service()

    def panel(self, command):
        """start, stop or restart the harness's panel."""
        script = os.environ.get("DESKTOP_PANEL") or os.environ["SWAY_DESKTOP_PANEL"]
        subprocess.run([script, command], check=True)

    def registered_items(self):
        return registered_items(self.bus)

    def item(self):
        items = wait_for(self.registered_items, 10)
        if not check(len(items) == 1, "one item registered with the panel, got %r" % items):
            raise SystemExit(report())
        return Item(self.bus, *item_address(items[0], self.bus))

    def icon(self, seconds):
        """The icon's centre in the panel once it shows, or None."""
        return wait_for(lambda: find_icon(Shot()), seconds, step=0.5)

    def balloon(self, seconds):
        """The agent's window that shows a balloon, once there, or None."""
        def shown():
            found = [w for w in agent_windows(self.agent) if w[2] >= 60 and w[3] >= 30]
            return found[0] if found else None
        return wait_for(shown, seconds, step=0.2)


def restart_service(desktop, events=None):
    desktop.stop_service()
    desktop.start_service(events)


def run(desktop, scenario):
    """Runs scenario on desktop and stops what it started; the exit status, with the agent's
    and the service's logs on standard error when a check failed."""
    try:
        scenario(desktop)
    finally:
        desktop.stop()
    if failures:
        print("agent log:\n" + desktop.agent_output(), file=sys.stderr)
        print("service log:\n" + "\n".join(desktop.service_lines()), file=sys.stderr)
    return report()
