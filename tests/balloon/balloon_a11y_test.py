"""The agent's balloons as assistive technology sees them, on an X display with a tray host
(tests/support/with-tray-display.sh, with its private session bus) inside the test sandbox.

The AT-SPI registry runs on that session bus (at-spi2-core's bus launcher); the agent runs
with Qt's accessibility on; this script listens with pyatspi, as a screen reader does, and
plays the local service (outside/local_service.py's, with the event stream driven from
here, so that each line's moment is known):

- an update offer is announced within a second of its line: role notification, named with
  its text; pressing its text (a push button named with the text) through AT-SPI answers the
  offer, as a click does;
- a second offer, after the first balloon went, is announced the same way; its "Close" push
  button closes it through AT-SPI without an answer;
- a third balloon, a plain message, is announced too;
- the tray menu (XEmbed, trayer), opened with a click on the icon, puts its first item in
  the focus, and its items show to assistive technology by their labels.

The offer's answer starts the console (a stand-in /usr/bin/open that leaves a long-lived
child). With that console still running, the agent is killed (-9), and a new start
connects to the service within a second: the one-agent lock went with its holder.

    balloon_a11y_test.py --agent BINARY --service local_service.py [--connect-within SECONDS]

(--connect-within: the limit for the start after the kill, 1 s unless given; an agent built
with the sanitizers starts slower.)

Exits 0 when every check holds, 1 otherwise, 77 (a skip) when pyatspi or the bus launcher is
missing.
"""

import argparse
import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop.atspi import run_listening, start_registry  # noqa: E402
from desktop.checks import check, wait_for  # noqa: E402
from desktop.offer import ANSWER, IGNORED, OFFER_LINE, OFFER_TEXT  # noqa: E402
from desktop.screen import icon_window  # noqa: E402
from desktop.service import load_service, log_lines, make_service  # noqa: E402

ANNOUNCE_WITHIN = 1.0  # seconds from the service's line to the announcement
MENU_LABELS = ["Open Skelvane Dede", "Back Up Now", "Settings…", "Quit Skelvane Dede Tray"]
CONSOLE_PID = "/tmp/console.pid"
# The console stand-in: a child that outlives the opener and the agent, keeping every
# descriptor it was given but the opener's output, which the agent reads to its end.
OPENER = """#!/bin/sh
sleep 600 >/dev/null 2>&1 &
echo $! > %s
""" % CONSOLE_PID


class Listener:
    """What a screen reader hears: balloons (notification or alert) that start showing."""

    def __init__(self, pyatspi, glib):
        self.pyatspi = pyatspi
        self.context = glib.MainContext.default()
        self.heard = []  # (monotonic time, role name, name, accessible)
        self.roles = {pyatspi.ROLE_NOTIFICATION, pyatspi.ROLE_ALERT}
        pyatspi.Registry.registerEventListener(self.on_event, "object:state-changed:showing")

    def on_event(self, event):
        if not event.detail1:
            return
        try:
            source = event.source
            if source.getRole() in self.roles:
                self.heard.append((time.monotonic(), source.getRoleName(), source.name, source))
        except Exception as e:  # the object may be gone already
            print("event from a gone object: %s" % e, file=sys.stderr)

    def pump(self, seconds, until=lambda: False):
        deadline = time.monotonic() + seconds
        while not until() and time.monotonic() < deadline:
            if not self.context.iteration(False):
                time.sleep(0.01)
        return until()


def find_button(root, name, pyatspi):
    """The push button under root with that name, or None."""
    return pyatspi.findDescendant(
        root, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == name)


def press(button):
    actions = button.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if not check("Press" in names, "the button %r offers Press, has %r" % (button.name, names)):
        return False
    return actions.doAction(names.index("Press"))


def announced(listener, service, line, text, what):
    """Sends line and waits for a balloon named text; the balloon's accessible, or None."""
    before = len(listener.heard)
    sent = time.monotonic()
    service.lines.put(line)
    listener.pump(5, lambda: len(listener.heard) > before)
    if not check(len(listener.heard) > before, "%s: announced" % what):
        return None
    at, role, name, source = listener.heard[before]
    print("%s: %s %r after %.2f s" % (what, role, name, at - sent))
    check(at - sent <= ANNOUNCE_WITHIN, "%s: announced within %.1f s, took %.2f s"
          % (what, ANNOUNCE_WITHIN, at - sent))
    check(role in ("notification", "alert"), "%s: role notification or alert, got %r"
          % (what, role))
    check(name == text, "%s: named with its text, got %r" % (what, name))
    return source


def start_agent(args, work):
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               QT_QPA_PLATFORM="xcb")
    with open(os.path.join(work, "agent.log"), "a") as log:
        return subprocess.Popen([args.agent], stdout=log, stderr=log, env=env)


def check_menu(listener, pyatspi):
    """Opens the tray menu with a click on the icon and reads its items as a screen reader
    does: from the menu whose item takes the focus as it opens (the tree from the agent's
    application down holds no popup)."""
    box = wait_for(icon_window, 10)
    if not check(box, "the agent's icon docks in the tray"):
        return
    x, y, w, h = box
    focused = []
    pyatspi.Registry.registerEventListener(
        lambda e: e.detail1 and focused.append(e.source), "object:state-changed:focused")
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"])

    def labels():
        for source in focused:
            try:
                if source.getRole() == pyatspi.ROLE_MENU_ITEM:
                    return [item.name for item in source.parent
                            if item is not None and item.getRole() == pyatspi.ROLE_MENU_ITEM]
            except Exception as e:  # the item may be gone already
                print("focus on a gone object: %s" % e, file=sys.stderr)
        return []

    listener.pump(5, lambda: all(label in labels() for label in MENU_LABELS))
    seen = labels()
    print("menu items: %r" % seen)
    check(seen, "the menu opened by a click puts a menu item in the focus")
    check(all(label in seen for label in MENU_LABELS),
          "the menu's items are labelled %r, assistive technology sees %r" % (MENU_LABELS, seen))
    subprocess.run(["xdotool", "key", "Escape"])


def check_offers_and_messages(listener, service, service_log, pyatspi):
    first = announced(listener, service, OFFER_LINE, OFFER_TEXT, "first offer")
    if first:
        button = find_button(first, OFFER_TEXT, pyatspi)
        if check(button is not None, "first offer: its text is a push button"):
            press(button)
            check(listener.pump(3, lambda: ANSWER in log_lines(service_log)),
                  "first offer: pressing its text answers it")
            check(wait_for(lambda: os.path.exists(CONSOLE_PID), 3),
                  "first offer: the answer starts the console, as a click's does")

    second = announced(listener, service, OFFER_LINE, OFFER_TEXT, "second offer")
    if second:
        close = find_button(second, "Close", pyatspi)
        if check(close is not None, "second offer: a push button named Close"):
            before = log_lines(service_log)
            press(close)
            listener.pump(1.5)
            after = log_lines(service_log)
            check(after == before, "Close sends no answer, the service saw %r"
                  % after[len(before):])
            check(IGNORED not in after and after.count(ANSWER) == 1,
                  "one answer in all, from the first offer: %r" % after)

    announced(listener, service, "display_message Backup finished", "Backup finished",
              "third balloon (a message)")


def console_pid():
    try:
        with open(CONSOLE_PID) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def check_restart_after_kill(args, service, agent, work):
    """Kills the agent while its console runs; a new start connects at once."""
    console = console_pid()
    agent.kill()
    agent.wait()
    if not check(console is not None and alive(console), "the console outlives the agent"):
        return None
    before = len(service.streams)
    started = time.monotonic()
    agent = start_agent(args, work)
    connected = wait_for(lambda: len(service.streams) > before, 5)
    if check(connected, "a start after the kill connects"):
        took = service.streams[before] - started
        print("a start after the kill connected after %.2f s" % took)
        check(took <= args.connect_within, "... within %.1f s, took %.2f s"
              % (args.connect_within, took))
    check(agent.poll() is None, "the new agent runs")
    return agent


def run(args, pyatspi, glib, work):
    with open("/usr/bin/open", "w") as f:
        f.write(OPENER)
    os.chmod("/usr/bin/open", 0o755)
    service_log = os.path.join(work, "service.log")
    service = make_service(load_service(args.service), service_log)
    threading.Thread(target=service.serve, daemon=True).start()
    listener = Listener(pyatspi, glib)

    agent = start_agent(args, work)
    try:
        if not check(wait_for(lambda: service.streams, 10), "the agent connects to the service"):
            return
        listener.pump(1)  # the agent's start-up on the bus
        check_offers_and_messages(listener, service, service_log, pyatspi)
        check_menu(listener, pyatspi)
        check(agent.poll() is None, "the agent still runs")
        agent = check_restart_after_kill(args, service, agent, work) or agent
    finally:
        if agent.poll() is None:
            agent.terminate()
            agent.wait()
        console = console_pid()
        if console and alive(console):
            os.kill(console, signal.SIGKILL)
        service.stop()
        print("agent's log:\n" + open(os.path.join(work, "agent.log")).read(), file=sys.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--connect-within", type=float, default=1.0)
    args = parser.parse_args()

    def listen(pyatspi, work):
        from gi.repository import GLib  # there wherever pyatspi is
        run(args, pyatspi, GLib, work)

    return run_listening(listen, start_registry)


if __name__ == "__main__":
    sys.exit(main())
