#!/usr/bin/env python3
"""The agent with a real screen reader, while the user types in a text editor.

Runs on an X desktop of a test harness: an XEmbed tray (trayer) under xfwm4
(tests/support/with-tray-display.sh --wm xfwm4), or GNOME Shell with the AppIndicator
extension (tests/support/with-x11-panel.sh --panel gnome). Orca 43 speaks through
speech-dispatcher, whose one output module writes every text it is given to a log instead of
a sound card (speechd.conf and the module's file in a home of Orca's own; ~/.libao names the
null driver). What Orca asked it to say is read from the daemon's protocol log, which keeps a
text that a key press cut short; the logs are that home's, so runs of different users never
mix.

The accessibility bus says accessibility is on (org.a11y.Status IsEnabled), as in a session
with that setting, before the agent starts. Orca's key echo is off, so that what Orca says
while the user types is what the agent makes it say.

- typing: mousepad has the keyboard; xdotool types a sentence into it, slowly, while the
  service sends two messages and an update offer. Every character arrives (the editor's
  text, read over AT-SPI), and the window with the keyboard is the editor's throughout and
  after the balloons went;
- speech: each balloon's text is said once, the offer's too;
- keys: the offer is answered from the tray's menu, and a second offer closed there, by keys
  once the menu is open. A click opens it: an XEmbed tray has no keyboard way to its icons,
  and in this headless GNOME Shell the top bar reached with Ctrl+Alt+Tab gives the keyboard
  back to the window at once. On the XEmbed tray the menu's first item is current as it
  opens (Orca says it before any key), and in GNOME Shell 48's menu too; in 43's, Down makes
  it current. The answer reaches the service; the closing sends nothing; the offer's balloon
  is gone either way.
- the keyboard way in (XEmbed, with --entry): with the application entry among the user's
  applications, the first offer is answered with keys alone: the desktop's launcher (Xfce's
  application finder, which Alt+F3 starts there), the entry's name, Return, and the agent's
  menu opens with the offer's answer current (Orca says it); Return answers, and the editor
  has the keyboard again.

    screen_reader_test.py --agent BINARY --service local_service.py --desktop xembed|gnome
                          [--entry FILE]

Exit status 0 when every check holds, 1 otherwise, 77 (a skip) when Orca, speech-dispatcher,
mousepad, pyatspi or the bus launcher is missing.
"""

import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop.atspi import accessibility_on, run_listening  # noqa: E402
from desktop.checks import check, wait_for  # noqa: E402
from desktop.offer import ANSWER, OFFER_LINE, OFFER_TEXT  # noqa: E402
from desktop.screen import Shot, find_icon, icon_window  # noqa: E402
from desktop.service import load_service, log_lines, make_service  # noqa: E402

TYPED = "the quick brown fox jumps over the lazy dog while balloons come and go. "
KEY_DELAY_MS = 190  # between typed keys: about 14 s for the sentence
# Seconds into the typing; each message closes 5 s after it came, before the next line.
MESSAGES = [(1.0, "Backup started"), (6.5, "Backup finished")]
OFFER_AT = 12.0
ANSWER_ITEM = "Install Update"
CLOSE_ITEM = "Close Update Offer"
SPLASH = "gotoshow_splash"
SAY_WITHIN = 15.0  # Orca and the log module under a loaded machine: generous
LAUNCHER = "xfce4-appfinder"
ENTRY_NAME = "Skelvane"


# --- the pieces of the desktop ----------------------------------------------------------

class Speech:
    """Orca, with speech-dispatcher writing what it is given to a log."""

    def __init__(self, home, name):
        self.home = home
        spoken = os.path.join(home, ".cache", "spoken")
        os.makedirs(spoken)
        self.log = os.path.join(spoken, "said.log")
        # What Orca asks speech-dispatcher to say, as the daemon receives it. The module's log
        # alone loses a text that a key press cancels before the module runs, which a loaded
        # machine makes likely while the user types.
        self.protocol = os.path.join(spoken, "protocol.log")
        modules = os.path.join(home, ".config", "speech-dispatcher", "modules")
        os.makedirs(modules)
        with open(os.path.join(modules, "..", "speechd.conf"), "w") as f:
            f.write('AddModule "said" "sd_generic" "said.conf"\nDefaultModule said\n'
                    'AudioOutputMethod "libao"\n'
                    'CustomLogFile "protocol" "%s"\n' % self.protocol)
        # One line per text, $DATA quoted by the module as a shell word.
        with open(os.path.join(modules, "said.conf"), "w") as f:
            f.write('GenericExecuteSynth "printf \'%%s\\\\n\' \\\'$DATA\\\' >> %s"\n'
                    'GenericLanguage "en" "en" "utf-8"\nAddVoice "en" "MALE1" "said"\n'
                    % self.log)
        with open(os.path.join(home, ".libao"), "w") as f:
            f.write("default_driver=null\n")
        orca_dir = os.path.join(home, ".local", "share", "orca")
        os.makedirs(orca_dir)
        quiet_keys = {"enableKeyEcho": False, "enableEchoByCharacter": False,
                      "enableEchoByWord": False, "enableEchoBySentence": False}
        with open(os.path.join(orca_dir, "user-settings.conf"), "w") as f:
            json.dump({"general": dict(quiet_keys),
                       "profiles": {"default": dict(quiet_keys,
                                                    profile=["Default", "default"])},
                       "pronunciations": {}, "keybindings": {}}, f)
        open(self.log, "w").close()
        env = dict(os.environ, HOME=home)
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XDG_DATA_HOME", None)
        # With X11_PANEL_LOGS=DIR, Orca's own account of each event it took or ignored, and
        # the daemon's protocol log, are kept there, named for the run (a run of another
        # desktop at the same time, as another user, writes its own).
        self.keep = os.environ.get("X11_PANEL_LOGS")
        self.name = name
        debug = (["--debug-file=" + os.path.join(self.keep, "orca-debug-%s.log" % name)]
                 if self.keep else [])
        self.orca = subprocess.Popen(["orca", "--replace", *debug], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def lines(self):
        """Each text Orca asked to say, in order (SSML marks and tags taken out)."""
        try:
            with open(self.protocol, encoding="utf-8", errors="replace") as f:
                log = f.read()
        except FileNotFoundError:
            return []
        entries = [data.rstrip("\r") for data in re.findall(r"DATA:\|(.*)", log)]
        # speech-dispatcher 0.12 logs each command as data too: a text is what follows SPEAK.
        if "SPEAK" in entries:
            entries = [data for before, data in zip(entries, entries[1:]) if before == "SPEAK"]
        return [html.unescape(re.sub(r"<[^>]*>", "", data)) for data in entries if data != "."]

    def said(self, text):
        """How many times a text was said (as a line of its own or within one)."""
        return sum(1 for line in self.lines() if text in line)

    def stop(self):
        self.orca.terminate()
        try:
            self.orca.wait(10)
        except subprocess.TimeoutExpired:
            self.orca.kill()
            self.orca.wait()
        if self.keep and os.path.exists(self.protocol):
            shutil.copy(self.protocol, os.path.join(self.keep, "speech-%s.log" % self.name))


def focus_window():
    out = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True)
    return out.stdout.strip()


def window_name(window):
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True,
                          text=True).stdout.strip()


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "200", *names], check=True)


def editor_text(pyatspi):
    """The text in mousepad's editing area, read over AT-SPI, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or "mousepad" not in (app.name or "").lower():
            continue
        area = pyatspi.findDescendant(
            app, lambda a: a.getRole() == pyatspi.ROLE_TEXT and
            a.getState().contains(pyatspi.STATE_EDITABLE) and
            a.getState().contains(pyatspi.STATE_SHOWING))
        if area is not None:
            text = area.queryText()
            return text.getText(0, text.characterCount)
    return None


def agent_windows(agent):
    """The agent's visible windows larger than a tray icon (a balloon, a menu)."""
    ids = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                          str(agent.pid), "--name", ""], capture_output=True, text=True)
    found = []
    for wid in ids.stdout.split():
        shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                               capture_output=True, text=True).stdout
        geometry = dict(line.split("=", 1) for line in shell.split() if "=" in line)
        if int(geometry.get("WIDTH", 0)) > 64 and int(geometry.get("HEIGHT", 0)) > 40:
            found.append(wid)
    return found


# --- the keyboard way to the menu -------------------------------------------------------

def open_menu_xembed(speech):
    """A click on the tray icon: the menu opens with its first item current."""
    box = icon_window()
    if not check(box, "the agent's icon docks in the tray"):
        return False
    x, y, w, h = box
    before = speech.said(ANSWER_ITEM)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"],
                   check=True)
    return check(wait_for(lambda: speech.said(ANSWER_ITEM) > before, SAY_WITHIN),
                 "the menu opened by a click says its first item, %r, before any key"
                 % ANSWER_ITEM)


def install_entry(entry, agent):
    """The application entry among the user's applications, as the package puts it among the
    system's, with this build's program in its commands."""
    apps = os.path.expanduser("~/.local/share/applications")
    os.makedirs(apps, exist_ok=True)
    with open(entry, encoding="utf-8") as f:
        text = re.sub(r"^Exec=\S+", "Exec=" + agent, f.read(), flags=re.M)
    with open(os.path.join(apps, os.path.basename(entry)), "w", encoding="utf-8") as f:
        f.write(text)


def open_menu_by_launcher(speech):
    """Keys alone: the desktop's launcher, the entry's name, Return. The launcher runs the
    entry's command, which asks the running agent for its menu; its first item is current
    as it opens, and Orca says it."""
    before = speech.said(ANSWER_ITEM)
    finder = subprocess.Popen([LAUNCHER], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not check(wait_for(lambda: "Application Finder" in window_name(focus_window()), 20),
                     "the launcher comes up with the keyboard"):
            return False
        subprocess.run(["xdotool", "type", "--delay", "150", ENTRY_NAME], check=True)
        time.sleep(2)  # it lists what matches as the user types
        key("Return")
        return check(wait_for(lambda: speech.said(ANSWER_ITEM) > before, SAY_WITHIN),
                     "the entry found in the launcher opens the menu, which says its first "
                     "item, %r, before any key" % ANSWER_ITEM)
    finally:
        if finder.poll() is None:
            finder.terminate()
        finder.wait()


def open_menu_gnome(speech):
    """A click on the icon in the top bar opens the shell's menu. GNOME Shell 48 makes its
    first item current as it opens, and Orca says it; in 43 nothing is current, and Down
    makes the first item current."""
    icon = find_icon(Shot())
    if not check(icon, "the agent's icon shows in the top bar"):
        return False
    before = speech.said(ANSWER_ITEM)
    subprocess.run(["xdotool", "mousemove", str(round(icon[0])), str(round(icon[1])), "click",
                    "1"], check=True)
    if wait_for(lambda: speech.said(ANSWER_ITEM) > before, 5):
        print("the shell's menu opened with %r current" % ANSWER_ITEM, file=sys.stderr)
        return True
    key("Down")
    return check(wait_for(lambda: speech.said(ANSWER_ITEM) > before, SAY_WITHIN),
                 "Down in the shell's menu says %r" % ANSWER_ITEM)


# --- the run ----------------------------------------------------------------------------

def type_while_balloons_come(service):
    """Types TYPED into the focused window while the service sends its lines."""
    typing = subprocess.Popen(["xdotool", "type", "--delay", str(KEY_DELAY_MS), TYPED])
    started = time.monotonic()
    for at, text in MESSAGES:
        time.sleep(max(0, started + at - time.monotonic()))
        service.lines.put("display_message " + text)
    time.sleep(max(0, started + OFFER_AT - time.monotonic()))
    service.lines.put(OFFER_LINE)
    typing.wait()


def check_typing(service, speech, pyatspi):
    editor = focus_window()
    if not check("Mousepad" in window_name(editor), "the editor has the keyboard, not %r"
                 % window_name(editor)):
        return
    type_while_balloons_come(service)
    check(focus_window() == editor, "the editor keeps the keyboard while balloons come")
    check(wait_for(lambda: editor_text(pyatspi) == TYPED, 5),
          "every typed key reached the editor: %r" % editor_text(pyatspi))
    check(wait_for(lambda: speech.said(OFFER_TEXT) >= 1, SAY_WITHIN), "the offer is said")
    time.sleep(3)  # a second saying, from an activation, would come now
    for _, text in MESSAGES:
        check(speech.said(text) == 1, "%r said once, said %d times" % (text, speech.said(text)))
    check(speech.said(OFFER_TEXT) == 1, "the offer said once, said %d times"
          % speech.said(OFFER_TEXT))
    check(focus_window() == editor, "the editor has the keyboard after the balloons")


def check_offer_by_keys(args, service, service_log, speech, agent):
    open_menu = open_menu_xembed if args.desktop == "xembed" else open_menu_gnome
    # The first offer, still showing: its answer is the menu's first item. Where the entry is
    # there, the way to the menu is the keyboard's too.
    editor = focus_window()
    if (open_menu_by_launcher if args.entry else open_menu)(speech):
        key("Return")
        check(wait_for(lambda: ANSWER in log_lines(service_log), 5),
              "%r from the keyboard answers the offer" % ANSWER_ITEM)
        check(wait_for(lambda: not agent_windows(agent), 5), "the answered offer is gone")
        if args.entry:
            check(wait_for(lambda: focus_window() == editor, 5),
                  "the editor has the keyboard again, not %r" % window_name(focus_window()))
    # A second offer, closed from the menu: nothing is sent.
    before = speech.said(OFFER_TEXT)
    service.lines.put(OFFER_LINE)
    check(wait_for(lambda: speech.said(OFFER_TEXT) > before, SAY_WITHIN),
          "the second offer is said")
    if open_menu(speech):
        sent = log_lines(service_log)
        key("Down", "Return")
        check(wait_for(lambda: not agent_windows(agent), 5),
              "%r from the keyboard closes the offer" % CLOSE_ITEM)
        time.sleep(1)  # a late answer would come now; nothing to wait for
        # The day's splash request comes with the agent's first timer tick, whenever that is.
        since = [line for line in log_lines(service_log)[len(sent):] if SPLASH not in line]
        check(not since, "closing sends nothing, the service saw %r" % since)
        check(wait_for(lambda: speech.said(CLOSE_ITEM) >= 1, SAY_WITHIN),
              "Orca said %r as the key reached it" % CLOSE_ITEM)


def step(what):
    print("%s %s" % (time.strftime("%H:%M:%S"), what), file=sys.stderr, flush=True)


def run(args, pyatspi, work):
    os.chmod(work, 0o755)
    service_log = os.path.join(work, "service.log")
    service = make_service(load_service(args.service), service_log)
    threading.Thread(target=service.serve, daemon=True).start()
    editor = subprocess.Popen(["mousepad", "--disable-server"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    speech = None
    agent = None
    try:
        if not check(wait_for(lambda: "Mousepad" in window_name(focus_window()), 30),
                     "the editor comes up with the keyboard"):
            return
        step("the editor has the keyboard; Orca starts")
        speech = Speech(os.path.join(work, "orca-home"), args.desktop)
        if not check(wait_for(lambda: speech.said("Screen reader on") > 0, 90),
                     "Orca starts and speaks"):
            return
        if args.entry:
            install_entry(args.entry, args.agent)
        with open(os.path.join(work, "agent.log"), "w") as log:
            agent = subprocess.Popen([args.agent], stdout=log, stderr=log,
                                     env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
        if not check(wait_for(lambda: service.streams, 20), "the agent connects to the service"):
            return
        step("the agent runs; typing")
        time.sleep(3)  # its icon settles in the tray
        subprocess.run(["xdotool", "mousemove", "400", "400"], check=True)
        check_typing(service, speech, pyatspi)
        step("the offer by keys")
        check_offer_by_keys(args, service, service_log, speech, agent)
        step("done")
        check(agent.poll() is None, "the agent still runs")
    finally:
        if agent is not None and agent.poll() is None:
            agent.terminate()
            agent.wait()
        if speech is not None:
            speech.stop()
            print("what Orca said:\n  " + "\n  ".join(speech.lines()), file=sys.stderr)
        editor.kill()  # terminated, it would ask whether to save the text
        editor.wait()
        service.stop()
        agent_log = os.path.join(work, "agent.log")
        if os.path.exists(agent_log):
            print("agent's log:\n" + open(agent_log).read(), file=sys.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--desktop", choices=["xembed", "gnome"], required=True)
    parser.add_argument("--entry")
    args = parser.parse_args()
    for tool in ("orca", "mousepad", "xdotool") + ((LAUNCHER,) if args.entry else ()):
        if not shutil.which(tool):
            print("SKIP: %s is not installed (see scripts/setup.sh)" % tool, file=sys.stderr)
            return 77
    if not os.path.exists("/usr/lib/speech-dispatcher-modules/sd_generic"):
        print("SKIP: speech-dispatcher is not installed", file=sys.stderr)
        return 77
    return run_listening(lambda pyatspi, work: run(args, pyatspi, work), accessibility_on)


if __name__ == "__main__":
    sys.exit(main())
