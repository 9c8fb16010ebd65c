"""Input injection of the x11 backend on a real X server: what a client
receives (input-logger, a GTK entry) when InputEvents are posted through the
seam (seam-probe post)."""
import json
import os
import queue
import re
import signal
import subprocess
import threading
import time
import unittest

from desktop import INPUT_LOGGER, SEAM_PROBE, VirtualDesktop, alive, wait_until
from x11_checks import children, process_facts

SHIFT, LOCK, CONTROL, MOD1, MOD5 = 1, 2, 4, 8, 0x80
BUTTON1_MASK = 0x100
FLAG = {"shift": 0x20000, "control": 0x40000, "alt": 0x80000, "command": 0x100000}
GTK_ENTRY = os.path.join(os.path.dirname(__file__), "..", "support", "gtk_entry.py")
REMAP_LIST = "_LUMARIC_REMAPPED_KEYCODES"
MODIFIER_NAMES = {"Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R", "Meta_L", "ISO_Level3_Shift"}


class Lines:
    """Reads a process's stdout lines on a thread."""

    def __init__(self, proc):
        self.q = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, args=(proc.stdout,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.q.put(line.rstrip("\n"))

    def next(self, timeout=10):
        line = self.q.get(timeout=timeout)
        self.seen.append(line)
        return line


class Probe:
    """seam-probe post: one InputEvent a line, answered with {"ok": ...}."""

    def __init__(self, desktop):
        self.p = desktop.spawn([SEAM_PROBE, "post"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = Lines(self.p)
        self.hello = json.loads(self.lines.next())

    def post(self, **ev):
        self.p.stdin.write(json.dumps(ev) + "\n")
        self.p.stdin.flush()
        return json.loads(self.lines.next())["ok"]

    def key(self, key=None, character=None, flags=0):
        """A press and a release of one key or character."""
        extra = {"key": key} if key is not None else {"character": ord(character)}
        return [self.post(type="KeyDown", flags=flags, **extra), self.post(type="KeyUp", flags=flags, **extra)]

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=10)


class Logger:
    def __init__(self, desktop, pos="100,100", size="400x300"):
        self.d = desktop
        self.p = desktop.spawn([INPUT_LOGGER, "--pos", pos, "--size", size], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
        self.lines = Lines(self.p)
        self.window = int(self.lines.next())
        self.events = []
        self.wait(lambda e: e.get("ev") == "mapped")
        time.sleep(0.3)
        info = desktop.run(["xwininfo", "-id", str(self.window)]).stdout
        self.origin = tuple(int(re.search(label + r":\s+(-?\d+)", info).group(1))
                            for label in ("Absolute upper-left X", "Absolute upper-left Y"))

    def _pull(self, timeout):
        try:
            self.events.append(json.loads(self.lines.next(timeout)))
            return True
        except queue.Empty:
            return False

    def wait(self, predicate, timeout=5):
        """The first new event matching; events before it stay read."""
        deadline = time.monotonic() + timeout
        start = 0
        while True:
            for i in range(start, len(self.events)):
                if predicate(self.events[i]):
                    return self.events[i]
            start = len(self.events)
            left = deadline - time.monotonic()
            if left <= 0 or not self._pull(left):
                raise AssertionError("no matching event; got %s" % self.events[-20:])

    def settle(self, quiet=0.3):
        """All events that arrive until none comes for `quiet` seconds; clears the list."""
        while self._pull(quiet):
            pass
        got, self.events = self.events, []
        return got

    def focus(self):
        self.d.run(["xdotool", "windowfocus", "--sync", str(self.window)], check=False)
        self.settle(0.2)


def keymap(desktop):
    return desktop.run(["xmodmap", "-pke"]).stdout


def remap_list(desktop):
    out = desktop.run(["xprop", "-root", REMAP_LIST]).stdout
    return None if "not found" in out or "no such atom" in out else out.strip()


class MouseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = VirtualDesktop().__enter__()
        cls.addClassCleanup(cls.d.close)
        cls.log = Logger(cls.d)
        cls.probe = Probe(cls.d)
        cls.addClassCleanup(cls.probe.close)

    def setUp(self):
        self.log.settle(0.1)

    def at(self, x, y):
        ox, oy = self.log.origin
        return {"x": ox + x, "y": oy + y}

    def test_source_and_capability(self):
        self.assertEqual(self.probe.hello, {"source": True, "inputInjection": True})

    def test_click_lands_at_the_point(self):
        self.assertTrue(self.probe.post(type="LeftMouseDown", **self.at(50, 60)))
        self.assertTrue(self.probe.post(type="LeftMouseUp", **self.at(50, 60)))
        got = [e for e in self.log.settle() if e["ev"] in ("press", "release")]
        self.assertEqual([(e["ev"], e["button"], e["x"], e["y"]) for e in got],
                         [("press", 1, 50, 60), ("release", 1, 50, 60)])
        ox, oy = self.log.origin
        self.assertEqual((got[0]["rx"], got[0]["ry"]), (ox + 50, oy + 60))

    def test_buttons_and_click_counts(self):
        # (down type, up type, button field, click count, X button, press/release pairs)
        cases = [
            ("LeftMouseDown", "LeftMouseUp", 0, 1, 1, 1),
            ("LeftMouseDown", "LeftMouseUp", 0, 2, 1, 2),
            ("LeftMouseDown", "LeftMouseUp", 0, 3, 1, 3),
            ("RightMouseDown", "RightMouseUp", 1, 1, 3, 1),
            ("OtherMouseDown", "OtherMouseUp", 2, 1, 2, 1),
            ("RightMouseDown", "RightMouseUp", 1, 2, 3, 2),
        ]
        for k, (down, up, button, count, xbutton, pairs) in enumerate(cases):
            with self.subTest(down=down, count=count):
                # A spot of its own, so no case continues the clicks of the one before.
                x, y = 60 + 40 * k, 80
                p = self.at(x, y)
                self.assertTrue(self.probe.post(type=down, button=button, clickCount=count, **p))
                self.assertTrue(self.probe.post(type=up, button=button, clickCount=count, **p))
                got = [(e["ev"], e["button"], e["x"], e["y"]) for e in self.log.settle()
                       if e["ev"] in ("press", "release")]
                self.assertEqual(got, [("press", xbutton, x, y), ("release", xbutton, x, y)] * pairs)

    def test_a_click_count_that_continues_the_last_click(self):
        # A double click posted as two clicks, counted 1 and 2, is two clicks
        # for X clients, not three; far away or late, count 2 stands alone.
        cases = [("same spot at once", (200, 150), 0.0, 2), ("another spot", (300, 150), 0.0, 3),
                 ("same spot, late", (200, 150), 0.8, 3)]
        for label, (x2, y2), pause, pairs in cases:
            with self.subTest(label):
                time.sleep(0.5)
                first, second = self.at(200, 150), self.at(x2, y2)
                self.assertTrue(self.probe.post(type="LeftMouseDown", clickCount=1, **first))
                self.assertTrue(self.probe.post(type="LeftMouseUp", clickCount=1, **first))
                if pause:
                    time.sleep(pause)
                self.assertTrue(self.probe.post(type="LeftMouseDown", clickCount=2, **second))
                self.assertTrue(self.probe.post(type="LeftMouseUp", clickCount=2, **second))
                got = [e for e in self.log.settle() if e["ev"] == "press"]
                self.assertEqual(len(got), pairs)

    def test_drag_moves_with_the_button_held(self):
        self.assertTrue(self.probe.post(type="LeftMouseDown", **self.at(10, 10)))
        for k in range(1, 6):
            self.assertTrue(self.probe.post(type="LeftMouseDragged", **self.at(10 + 20 * k, 10 + 10 * k)))
        self.assertTrue(self.probe.post(type="LeftMouseUp", **self.at(110, 60)))
        self.assertTrue(self.probe.post(type="MouseMoved", **self.at(200, 200)))
        got = self.log.settle()
        drags = []
        for e in got:
            if e["ev"] == "motion" and e["state"] & BUTTON1_MASK and (e["x"], e["y"]) not in drags:
                drags.append((e["x"], e["y"]))
        self.assertEqual(drags, [(10 + 20 * k, 10 + 10 * k) for k in range(1, 6)])
        last = got[-1]
        self.assertEqual((last["ev"], last["x"], last["y"], last["state"] & BUTTON1_MASK), ("motion", 200, 200, 0))

    def test_modifiers_around_a_click(self):
        self.assertTrue(self.probe.post(type="LeftMouseDown", flags=FLAG["command"], **self.at(30, 30)))
        self.assertTrue(self.probe.post(type="LeftMouseUp", flags=FLAG["command"], **self.at(30, 30)))
        self.assertTrue(self.probe.post(type="LeftMouseDown", **self.at(30, 30)))
        self.assertTrue(self.probe.post(type="LeftMouseUp", **self.at(30, 30)))
        presses = [e for e in self.log.settle() if e["ev"] == "press"]
        self.assertEqual([e["state"] & CONTROL for e in presses], [CONTROL, 0])


class ScrollTest(unittest.TestCase):
    """Wheel steps of 50 px, the rest carried per axis, at most 100 steps an event."""

    @classmethod
    def setUpClass(cls):
        cls.d = VirtualDesktop().__enter__()
        cls.addClassCleanup(cls.d.close)
        cls.log = Logger(cls.d)

    def steps(self, scrolls):
        probe = Probe(self.d)  # a fresh remainder
        try:
            ox, oy = self.log.origin
            for sy, sx in scrolls:
                self.assertTrue(probe.post(type="ScrollWheel", x=ox + 40, y=oy + 40, scrollY=sy, scrollX=sx))
        finally:
            probe.close()
        got = self.log.settle()
        presses = [e for e in got if e["ev"] == "press"]
        for e in presses:
            self.assertEqual((e["x"], e["y"]), (40, 40))
        self.assertEqual(len(presses), len([e for e in got if e["ev"] == "release"]))
        return {b: sum(1 for e in presses if e["button"] == b) for b in (4, 5, 6, 7) if
                any(e["button"] == b for e in presses)}

    def test_step_counts(self):
        cases = [
            ("one 120 px scroll up", [(120, 0)], {4: 2}),
            ("ten 12 px scrolls add up alike", [(12, 0)] * 10, {4: 2}),
            ("carried remainder", [(30, 0), (30, 0)], {4: 1}),
            ("under one step", [(49, 0)], {}),
            ("down", [(-120, 0)], {5: 2}),
            ("small downs add up", [(-10, 0)] * 15, {5: 3}),
            ("left and right", [(0, 100), (0, -60)], {6: 2, 7: 1}),
            ("axes carried apart", [(25, 25), (25, 25)], {4: 1, 6: 1}),
            ("direction change eats the remainder", [(40, 0), (-40, 0), (40, 0)], {}),
            ("huge amount bounded", [(2_000_000_000, 0)], {4: 100}),
        ]
        for name, scrolls, want in cases:
            with self.subTest(name):
                self.assertEqual(self.steps(scrolls), want)


class KeyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = VirtualDesktop().__enter__()
        cls.addClassCleanup(cls.d.close)
        cls.d.run(["setxkbmap", "us"])
        cls.log = Logger(cls.d)
        cls.probe = Probe(cls.d)
        cls.addClassCleanup(cls.probe.close)

    def setUp(self):
        self.d.run(["setxkbmap", "us"])
        self.log.focus()

    def downs(self, keys):
        """Posts press and release of each (key or character, flags); returns the key presses seen."""
        for k, flags in keys:
            if len(k) == 1 and not k.isascii() or k in ("@",):
                self.assertEqual(self.probe.key(character=k, flags=flags), [True, True], k)
            else:
                self.assertEqual(self.probe.key(key=k, flags=flags), [True, True], k)
        got = self.log.settle()
        ups = [e for e in got if e["ev"] == "keyup"]
        downs = [e for e in got if e["ev"] == "keydown"]
        return downs, ups

    @staticmethod
    def plain(events):
        return [e for e in events if e["name"] not in MODIFIER_NAMES]

    def check_table(self, cases):
        for key, flags, name, text, state in cases:
            with self.subTest(key=key, flags=flags):
                downs, ups = self.downs([(key, flags)])
                self.assertTrue(downs, "no key event for %s" % key)
                self.assertEqual(len(self.plain(downs)), 1, downs)
                last = self.plain(downs)[0]
                self.assertEqual((last["name"], last["text"]), (name, text))
                if state is not None:
                    self.assertEqual(last["state"] & 0xff, state)
                # Modifiers are released after the key: nothing is left held.
                self.assertEqual(len(downs), len(ups))

    def test_physical_keys_on_us(self):
        cases = [
            ("KeyA", 0, "a", "a", 0),
            ("KeyA", FLAG["shift"], "A", "A", SHIFT),
            ("KeyA", FLAG["command"], "a", "\u0001", CONTROL),
            ("KeyA", FLAG["control"], "a", "\u0001", CONTROL),
            ("KeyA", FLAG["alt"], "a", "a", MOD1),
            ("KeyA", FLAG["command"] | FLAG["shift"], "A", "\u0001", CONTROL | SHIFT),
            ("KeyZ", 0, "z", "z", 0),
            ("Digit1", 0, "1", "1", 0),
            ("Digit1", FLAG["shift"], "exclam", "!", SHIFT),
            ("Minus", 0, "minus", "-", 0),
            ("Equal", 0, "equal", "=", 0),
            ("BracketLeft", 0, "bracketleft", "[", 0),
            ("Quote", 0, "apostrophe", "'", 0),
            ("Backquote", 0, "grave", "`", 0),
            ("IntlBackslash", 0, "less", "<", 0),
            ("Enter", 0, "Return", "\r", 0),
            ("NumpadEnter", 0, "KP_Enter", "\r", 0),
            ("Numpad0", 0, "KP_0", "0", None),
            ("NumpadAdd", 0, "KP_Add", "+", 0),
            ("NumpadDecimal", 0, "KP_Decimal", ".", None),
            ("Tab", 0, "Tab", "\t", 0),
            ("Space", 0, "space", " ", 0),
            ("Backspace", 0, "BackSpace", "\b", 0),
            ("Escape", 0, "Escape", "\u001b", 0),
            ("Delete", 0, "Delete", "\u007f", 0),
            ("Insert", 0, "Insert", "", 0),
            ("ArrowLeft", 0, "Left", "", 0),
            ("PageDown", 0, "Next", "", 0),
            ("Home", 0, "Home", "", 0),
            ("F1", 0, "F1", "", 0),
            ("F12", 0, "F12", "", 0),
            ("F15", 0, "F15", "", 0),
        ]
        self.check_table(cases)

    def test_unknown_key_name_is_refused(self):
        self.assertEqual(self.probe.key(key="NoSuchKey"), [False, False])
        self.assertEqual([e for e in self.log.settle() if e["ev"] in ("keydown", "keyup")], [])

    def test_modifiers_released_after_the_key(self):
        downs, _ = self.downs([("KeyA", FLAG["command"]), ("KeyB", 0)])
        self.assertEqual([(e["name"], e["state"] & 0xff) for e in downs if e["name"] in ("a", "b")],
                         [("a", CONTROL), ("b", 0)])
        # A held key keeps its modifiers only around its own press and release.
        self.assertTrue(self.probe.post(type="KeyDown", key="KeyC", flags=FLAG["shift"]))
        self.assertTrue(self.probe.post(type="KeyDown", key="KeyD"))
        self.assertTrue(self.probe.post(type="KeyUp", key="KeyD"))
        self.assertTrue(self.probe.post(type="KeyUp", key="KeyC", flags=FLAG["shift"]))
        got = [e for e in self.log.settle() if e["ev"] == "keydown"]
        self.assertEqual([e["name"] for e in got if e["name"] not in ("Shift_L",)], ["C", "d"])

    def test_physical_keys_on_de(self):
        self.d.run(["setxkbmap", "de"])
        time.sleep(0.2)
        cases = [
            # KeyZ names the US z key; on de the letter z is on another key, and found there.
            ("KeyZ", 0, "z", "z", 0),
            ("KeyY", 0, "y", "y", 0),
            ("KeyQ", 0, "q", "q", 0),
            ("KeyZ", FLAG["shift"], "Z", "Z", SHIFT),
            ("KeyA", FLAG["command"], "a", "\u0001", CONTROL),
            ("Minus", 0, "minus", "-", 0),
            ("Slash", 0, "slash", "/", SHIFT),       # Shift+7 on de
            ("BracketLeft", 0, "bracketleft", "[", MOD5),  # AltGr+8 on de
            ("Quote", 0, "apostrophe", "'", SHIFT),  # Shift+# on de
            ("Backquote", 0, "grave", "`", 0),       # de has only a dead grave: a spare key code
            ("Enter", 0, "Return", "\r", 0),
        ]
        self.check_table(cases)
        downs = self.downs([("KeyZ", 0)])[0]
        self.assertEqual(self.plain(downs)[0]["keycode"], 29)  # the key the US layout calls y

    def test_characters_by_key_or_spare_key(self):
        before = keymap(self.d)
        cases = [
            ("@", "us", "at", "@", SHIFT),
            ("é", "us", "eacute", "é", 0),
            ("中", "us", "U4E2D", "中", 0),
            ("😀", "us", "U0001F600", "😀", 0),
            ("@", "de", "at", "@", MOD5),
            ("ä", "de", "adiaeresis", "ä", 0),
            ("é", "de", "eacute", "é", 0),
        ]
        for ch, layout, name, text, state in cases:
            with self.subTest(ch=ch, layout=layout):
                self.d.run(["setxkbmap", layout])
                time.sleep(0.1)
                downs, ups = self.downs([(ch, 0)])
                last = self.plain(downs)[0]
                self.assertEqual((last["name"], last["text"], last["state"] & 0xff), (name, text, state))
                self.assertEqual(len(downs), len(ups))
        self.d.run(["setxkbmap", "us"])
        time.sleep(0.5)
        self.assertEqual(keymap(self.d), before)
        self.assertIsNone(remap_list(self.d))


    def test_a_held_spare_key_keeps_its_symbol_until_released(self):
        before = keymap(self.d)
        self.assertTrue(self.probe.post(type="KeyDown", key="F13"))   # a plain key, for contrast
        self.assertTrue(self.probe.post(type="KeyDown", character=ord("é")))
        time.sleep(0.6)  # well past the hold time of idle spare key codes
        self.assertNotEqual(keymap(self.d), before)
        self.assertTrue(self.probe.post(type="KeyUp", character=ord("é")))
        self.assertTrue(self.probe.post(type="KeyUp", key="F13"))
        got = [(e["ev"], e["name"]) for e in self.log.settle() if e["ev"] in ("keydown", "keyup")]
        self.assertEqual(got, [("keydown", "F13"), ("keydown", "eacute"), ("keyup", "eacute"), ("keyup", "F13")])
        self.assertTrue(wait_until(lambda: keymap(self.d) == before))

    def test_a_long_run_of_distinct_characters_arrives_intact(self):
        # More characters than spare key codes: key codes are taken over only
        # once the client has had time to read what they gave.
        text = [chr(0x4E00 + i) for i in range(40)] + ["é", "ß"]
        for ch in text:
            self.assertEqual(self.probe.key(character=ch), [True, True])
        downs, ups = self.downs([])
        self.assertEqual([e["text"] for e in self.plain(downs)], text)
        self.assertEqual(len(downs), len(ups))


class GtkTypingTest(unittest.TestCase):
    def test_typing_into_a_gtk_entry(self):
        with VirtualDesktop() as d:
            before = keymap(d)
            env = dict(d.env, NO_AT_BRIDGE="1")
            gtk = subprocess.Popen(["/usr/bin/python3", GTK_ENTRY], env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            d.procs.append(gtk)
            lines = Lines(gtk)
            self.assertEqual(lines.next(20), "ready")
            probe = Probe(d)
            text = "aé中文😀Z"
            for ch in text:
                if ch == "Z":
                    self.assertEqual(probe.key(key="KeyZ", flags=FLAG["shift"]), [True, True])
                elif ch == "a":
                    self.assertEqual(probe.key(key="KeyA"), [True, True])
                else:
                    self.assertEqual(probe.key(character=ch), [True, True])
                time.sleep(0.003)
            # Ctrl+A then a character: the shortcut selects all, the character replaces it.
            self.assertEqual(probe.key(key="Enter"), [True, True])
            probe.close()
            time.sleep(0.5)
            gtk.stdin.close()
            final = None
            while final is None:
                msg = json.loads(lines.next(10))
                final = msg.get("final")
            self.assertEqual(final, text)
            self.assertEqual(keymap(d), before)


class CtrlShortcutTest(unittest.TestCase):
    def test_command_a_selects_all_in_gtk(self):
        with VirtualDesktop() as d:
            gtk = subprocess.Popen(["/usr/bin/python3", GTK_ENTRY], env=dict(d.env, NO_AT_BRIDGE="1"),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   text=True)
            d.procs.append(gtk)
            lines = Lines(gtk)
            self.assertEqual(lines.next(20), "ready")
            probe = Probe(d)
            for k in ("KeyX", "KeyY"):
                probe.key(key=k)
            probe.key(key="KeyA", flags=FLAG["command"])  # select all
            probe.key(character="q")                     # replaces the selection
            probe.close()
            time.sleep(0.3)
            gtk.stdin.close()
            final = None
            while final is None:
                final = json.loads(lines.next(10)).get("final")
            self.assertEqual(final, "q")


class RestoreTest(unittest.TestCase):
    """Spare key codes left remapped by a killed helper are put back by its
    guard process, or, when the guard is gone too, by the next helper."""

    def start_long_run(self, d):
        """A probe in the middle of typing a long run of characters no key gives."""
        probe = Probe(d)
        for i in range(300):
            ch = chr(0x4E00 + i)
            probe.p.stdin.write(json.dumps({"type": "KeyDown", "character": ord(ch)}) + "\n")
            probe.p.stdin.write(json.dumps({"type": "KeyUp", "character": ord(ch)}) + "\n")
        probe.p.stdin.flush()
        for _ in range(41):
            self.assertTrue(json.loads(probe.lines.next())["ok"])
        return probe

    def kill(self, pid):
        os.kill(pid, signal.SIGKILL)

    def test_guard_restores_after_a_kill_during_typing(self):
        with VirtualDesktop() as d:
            log = Logger(d)
            original = keymap(d)
            probe = self.start_long_run(d)
            guards = children(probe.p.pid)
            self.assertEqual(len(guards), 1, "one guard process")
            # The probe's own executable started again with the guard's role,
            # not a fork of the probe: a session of its own, /dev/null for
            # its standard streams, and its channel as the one other descriptor.
            facts = process_facts(guards[0])
            self.assertEqual(facts["argv"], [b"lumaric-keymap-guard", b"--x11-keymap-guard"])
            self.assertEqual(facts["exe"], process_facts(probe.p.pid)["exe"])
            self.assertEqual((facts["session"], facts["std"], facts["fds"]),
                             (guards[0], ["/dev/null"] * 3, [0, 1, 2, 3]))
            self.assertNotEqual(keymap(d), original)
            self.assertIsNotNone(remap_list(d))
            self.kill(probe.p.pid)
            probe.p.wait()
            # Nothing else starts: the guard alone puts the keymap back, then ends.
            self.assertTrue(wait_until(lambda: keymap(d) == original), "keymap not restored")
            self.assertTrue(wait_until(lambda: remap_list(d) is None))
            self.assertTrue(wait_until(lambda: not alive(guards[0])), "the guard did not end")
            typed = [e for e in log.settle() if e["ev"] == "keydown"]
            self.assertGreaterEqual(len(typed), 20)
            self.assertEqual([e["text"] for e in typed], [chr(0x4E00 + i) for i in range(len(typed))])

    def test_next_start_restores_when_the_guard_is_gone_too(self):
        with VirtualDesktop() as d:
            original = keymap(d)
            probe = self.start_long_run(d)
            guards = children(probe.p.pid)
            self.assertEqual(len(guards), 1)
            self.kill(guards[0])
            self.kill(probe.p.pid)
            probe.p.wait()
            time.sleep(0.5)
            self.assertNotEqual(keymap(d), original, "left changed with no guard")
            self.assertIsNotNone(remap_list(d))
            Probe(d).close()  # the next helper restores at its start
            self.assertEqual(keymap(d), original)
            self.assertIsNone(remap_list(d))

    def test_a_running_helpers_keys_are_left_alone(self):
        with VirtualDesktop() as d:
            original = keymap(d)
            first = Probe(d)
            # Held down: the first helper gives the key code back only once
            # it is released (and idle), however long the next start takes.
            self.assertTrue(first.post(type="KeyDown", flags=0, character=ord("中")))
            changed = keymap(d)
            self.assertNotEqual(changed, original)
            Probe(d).close()  # another helper starts while the first holds its key code
            self.assertEqual(keymap(d), changed)
            self.assertTrue(first.post(type="KeyUp", flags=0, character=ord("中")))
            first.close()
            self.assertEqual(keymap(d), original)
            self.assertIsNone(remap_list(d))


class NoXTestTest(unittest.TestCase):
    def test_without_xtest_there_is_no_source_and_nothing_is_posted(self):
        with VirtualDesktop(wm=False, server_args=["-extension", "XTEST"]) as d:
            probe = Probe(d)
            self.assertEqual(probe.hello, {"source": False, "inputInjection": False})
            self.assertFalse(probe.post(type="LeftMouseDown", x=10, y=10))
            self.assertEqual(probe.key(key="KeyA"), [False, False])
            probe.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
