"""Input through the whole helper on a real X desktop: a window session
("lumaric-helper stream <id>") gets its commands on standard input, and what
the clients receive is read back (input-logger events, a GTK entry's text,
the clipboard through xclip)."""
import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "stream"))

from desktop import HELPER, VirtualDesktop, alive, build_path, png_bytes, wait_until  # noqa: E402
from records import Session  # noqa: E402
from test_input import BUTTON1_MASK, SHIFT, Lines, Logger  # noqa: E402
from x11_checks import by_id, helper_json  # noqa: E402

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")
GTK_ENTRY = os.path.join(SOURCE, "tests", "support", "gtk_entry.py")
CLIP_FIXTURE = build_path("tests", "x11", "clip-fixture")
HINT = "x-kde-passwordManagerHint"
XK_A, XK_RETURN, XK_Q, XK_F12 = 0x41, 0xff0d, 0x71, 0xffc9


def pixels_per_wheel_step():
    """The backend's pixels per wheel step, read from its header."""
    with open(os.path.join(SOURCE, "helper", "platform", "linux", "wheel.h")) as f:
        return int(re.search(r"kPixelsPerWheelStep\s*=\s*(\d+)", f.read()).group(1))


def active_window(desktop):
    out = desktop.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check=False).stdout
    m = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(m.group(1), 16) if m else None


class HelperSession:
    """lumaric-helper stream <window> on the desktop, stopped by pid at the end."""

    def __init__(self, desktop, window):
        self.s = Session([HELPER, "stream", str(window)], desktop.env)
        desktop.procs.append(self.s.proc)
        self.s.wait_records(1, timeout=20)

    def send(self, **command):
        self.s.send(command)

    def close(self):
        status, _ = self.s.close(timeout=20)
        return status

    def kill(self):
        self.s.kill()
        self.s.finish()


def listed_frame(desktop, window):
    """The window's frame as `lumaric-helper windows` lists it."""
    entry = by_id(helper_json(desktop, "windows"), window)
    if entry is None:
        raise AssertionError("windows does not list window %d" % window)
    return entry


def in_client(frame, origin, u, v):
    """The point (u, v) of a frame, in the coordinates of the client window at origin."""
    return frame["x"] + u * frame["w"] - origin[0], frame["y"] + v * frame["h"] - origin[1]


def near(a, b, tol=1.0):
    return abs(a[0] - b[0]) <= tol and abs(a[1] - b[1]) <= tol


class WindowSessionInputTest(unittest.TestCase):
    """One window session on the input logger; each case sends commands and
    reads what the logger received."""

    @classmethod
    def setUpClass(cls):
        cls.d = VirtualDesktop().__enter__()
        cls.addClassCleanup(cls.d.close)
        cls.d.run(["setxkbmap", "us"])
        cls.log = Logger(cls.d, pos="200,150", size="500x360")
        cls.frame = listed_frame(cls.d, cls.log.window)
        cls.helper = HelperSession(cls.d, cls.log.window)
        cls.addClassCleanup(cls.helper.kill)

    def setUp(self):
        self.log.settle(0.2)

    def to_client(self, u, v):
        return in_client(self.frame, self.log.origin, u, v)

    def events(self, *commands):
        """Everything the logger received for the commands. A press and
        release of F12 follows them as an end mark: the reader performs
        commands in order and the server delivers in order."""
        for c in commands:
            self.helper.send(**c)
        self.helper.send(type="key", key="F12")
        self.log.wait(lambda e: e["ev"] == "keyup" and e["keysym"] == XK_F12, timeout=15)
        got = self.log.settle(0.2)
        return [e for e in got if e.get("keysym") != XK_F12]

    def test_clicks(self):
        centre = self.to_client(0.5, 0.5)
        # (label, commands, expected (event, button) sequence). Each case
        # stands apart in time, so none continues the clicks of the last.
        tap = {"type": "tap", "x": 0.5, "y": 0.5}
        cases = [
            ("tap at the centre", [tap], [("press", 1), ("release", 1)]),
            ("double tap", [dict(tap, count=2)], [("press", 1), ("release", 1)] * 2),
            # A double click sent as its two clicks, counted 1 and 2.
            ("tap, then a double tap at once", [tap, dict(tap, count=2)], [("press", 1), ("release", 1)] * 2),
            ("right tap", [dict(tap, button="right")], [("press", 3), ("release", 3)]),
        ]
        for label, commands, want in cases:
            with self.subTest(label):
                time.sleep(0.5)
                got = [e for e in self.events(*commands) if e["ev"] in ("press", "release")]
                self.assertEqual([(e["ev"], e["button"]) for e in got], want)
                for e in got:
                    self.assertTrue(near((e["x"], e["y"]), centre), "%s not at %s" % (e, centre))

    def test_drag(self):
        start, end = self.to_client(0.2, 0.2), self.to_client(0.8, 0.8)
        got = self.events({"type": "drag", "x0": 0.2, "y0": 0.2, "x1": 0.8, "y1": 0.8})
        buttons = [e for e in got if e["ev"] in ("press", "release")]
        self.assertEqual([(e["ev"], e["button"]) for e in buttons], [("press", 1), ("release", 1)], got)
        press, release = buttons
        self.assertTrue(near((press["x"], press["y"]), start), press)
        self.assertTrue(near((release["x"], release["y"]), end), release)
        i, j = got.index(press), got.index(release)
        drags = [e for e in got[i:j] if e["ev"] == "motion" and e["state"] & BUTTON1_MASK]
        self.assertGreaterEqual(len(drags), 2, got)
        # The drag goes from the start towards the end point.
        self.assertTrue(near((drags[-1]["x"], drags[-1]["y"]), end), drags[-1])
        xs = [e["x"] for e in drags]
        self.assertEqual(xs, sorted(xs))

    def test_scroll(self):
        per_step = pixels_per_wheel_step()
        got = self.events({"type": "scroll", "x": 0.5, "y": 0.5, "dy": 120})
        presses = [e for e in got if e["ev"] == "press"]
        self.assertEqual([e["button"] for e in presses], [4] * (120 // per_step))
        self.assertEqual(len([e for e in got if e["ev"] == "release"]), len(presses))
        for e in presses:
            self.assertTrue(near((e["x"], e["y"]), self.to_client(0.5, 0.5)), e)

    def test_keys(self):
        # (label, commands, expected (event, keysym) of the non-modifier keys, state bits wanted on the press)
        cases = [
            ("shift a", [{"type": "key", "key": "a", "mods": ["shift"]}], [("keydown", XK_A), ("keyup", XK_A)],
             SHIFT),
            ("Enter", [{"type": "key", "key": "Enter"}], [("keydown", XK_RETURN), ("keyup", XK_RETURN)], 0),
            ("KeyQ down then up", [{"type": "keyx", "code": "KeyQ", "phase": "down"},
                                   {"type": "keyx", "code": "KeyQ", "phase": "up"}],
             [("keydown", XK_Q), ("keyup", XK_Q)], 0),
        ]
        modifiers = {0xffe1, 0xffe2, 0xffe3, 0xffe4, 0xffe9, 0xffea, 0xffe7, 0xffe8}
        for label, commands, want, state in cases:
            with self.subTest(label):
                got = [e for e in self.events(*commands) if e["ev"] in ("keydown", "keyup")]
                plain = [e for e in got if e["keysym"] not in modifiers]
                self.assertEqual([(e["ev"], e["keysym"]) for e in plain], want, got)
                self.assertEqual(plain[0]["state"] & 0xff, state)
                # Every modifier pressed for the key is released again.
                self.assertEqual(len([e for e in got if e["ev"] == "keydown"]),
                                 len([e for e in got if e["ev"] == "keyup"]), got)


class CoveredTargetTest(unittest.TestCase):
    def test_a_tap_on_a_covered_window_brings_it_forward_first(self):
        with VirtualDesktop() as d:
            below = Logger(d, pos="100,100", size="500x360")
            above = Logger(d, pos="300,250", size="400x300")
            self.assertTrue(wait_until(lambda: active_window(d) == above.window), "the covering window is active")
            frame = listed_frame(d, below.window)
            # A point of the streamed window that the other one covers.
            u, v = 0.8, 0.8
            gx, gy = frame["x"] + u * frame["w"], frame["y"] + v * frame["h"]
            cover = listed_frame(d, above.window)
            self.assertTrue(cover["x"] < gx < cover["x"] + cover["w"] and cover["y"] < gy < cover["y"] + cover["h"])
            helper = HelperSession(d, below.window)
            self.addCleanup(helper.kill)
            self.assertEqual(active_window(d), above.window, "starting the session raises nothing")
            helper.send(type="tap", x=u, y=v)
            press = below.wait(lambda e: e["ev"] == "press", timeout=10)
            below.wait(lambda e: e["ev"] == "release", timeout=10)
            self.assertEqual(active_window(d), below.window)
            self.assertEqual(press["button"], 1)
            self.assertTrue(near((press["x"], press["y"]), in_client(frame, below.origin, u, v)), press)
            self.assertTrue(near((press["rx"], press["ry"]), (gx, gy)), press)
            self.assertEqual([e for e in above.settle(0.5) if e["ev"] in ("press", "release")], [])
            self.assertEqual(helper.close(), 0)


class Clipboard:
    """The desktop's CLIPBOARD read with xclip; owners left behind are stopped by pid."""

    def __init__(self, desktop):
        self.d = desktop
        self.others = []

    def read(self, target):
        # xclip -o has no time-out of its own; seen waiting for ever once in
        # many runs on a loaded machine while the clipboard changed hands. A
        # read that does not end counts as no answer, and callers poll again.
        try:
            r = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target], env=self.d.env,
                               capture_output=True, timeout=5)
        except subprocess.TimeoutExpired:
            return None
        return r.stdout if r.returncode == 0 else None

    def targets(self):
        out = self.read("TARGETS")
        return out.decode().split() if out is not None else []

    def own_with_xclip(self, target, data):
        path = os.path.join(self.d.tmp, "xclip-in")
        with open(path, "wb") as f:
            f.write(data)
        p = self.d.spawn(["xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", path])
        if not wait_until(lambda: self.read(target) == data):
            raise AssertionError("xclip did not take the clipboard")
        return p

    def owner_pid(self):
        r = subprocess.run([CLIP_FIXTURE, "owner", "CLIPBOARD"], env=self.d.env, capture_output=True, text=True,
                           timeout=10)
        pid = int(r.stdout.split()[1])
        if pid:
            self.others.append(pid)
        return pid

    def stop_others(self):
        for pid in self.others:
            if alive(pid):
                os.kill(pid, signal.SIGTERM)


class GtkEntry:
    """tests/support/gtk_entry.py on the desktop: its window and its text."""

    def __init__(self, desktop):
        self.p = subprocess.Popen(["/usr/bin/python3", GTK_ENTRY], env=dict(desktop.env, NO_AT_BRIDGE="1"),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        desktop.procs.append(self.p)
        self.lines = Lines(self.p)
        if self.lines.next(30) != "ready":
            raise AssertionError("the GTK entry did not start")
        self.text = ""
        entries = [e for e in helper_json(desktop, "windows") if e["name"] == "gtk-entry"]
        if len(entries) != 1:
            raise AssertionError("windows lists %s" % entries)
        self.window = entries[0]["id"]

    def wait_text(self, want, timeout=10):
        deadline = time.monotonic() + timeout
        while self.text != want:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            try:
                self.text = json.loads(self.lines.next(left)).get("text", self.text)
            except Exception:
                return False
        return True


PHONE_TEXT = "é中文😀 ok"


class PasteTest(unittest.TestCase):
    """"text" goes through the clipboard: the entry gets the text, the
    clipboard holds it with the password-manager hint for the paste, and
    what was there before comes back, also after the helper has ended."""

    def setUp(self):
        self.d = VirtualDesktop().__enter__()
        self.addCleanup(self.d.close)
        self.clip = Clipboard(self.d)
        self.addCleanup(self.clip.stop_others)

    def paste(self, target, data, helper, entry):
        """Taps into the entry, sends the text; returns the seconds from the
        "text" command until the earlier contents were back."""
        helper.send(type="tap", x=0.5, y=0.7)
        helper.send(type="nothing")  # waits for the tap
        sent = time.monotonic()
        helper.send(type="text", text=PHONE_TEXT)
        self.assertTrue(wait_until(lambda: HINT in self.clip.targets()), "no paste on the clipboard")
        self.assertEqual(self.clip.read(HINT), b"secret")
        self.assertTrue(entry.wait_text(PHONE_TEXT), "the entry shows %r" % entry.text)
        self.assertTrue(wait_until(lambda: self.clip.read(target) == data), "earlier contents not back")
        back = time.monotonic() - sent
        self.assertNotIn(HINT, self.clip.targets())
        return back

    def test_paste_and_restore(self):
        # (label, target, data, with a clipboard manager)
        cases = [("text", "UTF8_STRING", "vorher – before ✓".encode(), False),
                 ("png image", "image/png", png_bytes(), False),
                 ("text, clipboard manager", "UTF8_STRING", "vorher – before ✓".encode(), True),
                 ("png image, clipboard manager", "image/png", png_bytes(), True)]
        for label, target, data, with_manager in cases:
            with self.subTest(label):
                manager = None
                if with_manager:
                    manager = self.d.spawn([CLIP_FIXTURE, "manager"], stdout=subprocess.PIPE, text=True)
                    manager_lines = Lines(manager)
                    self.assertEqual(manager_lines.next(10), "ready")
                xclip = self.clip.own_with_xclip(target, data)
                entry = GtkEntry(self.d)
                helper = HelperSession(self.d, entry.window)
                back = self.paste(target, data, helper, entry)
                # The earlier contents are put back 1.2 s after the paste.
                self.assertGreater(back, 1.0)
                xclip.wait(timeout=10)  # it lost the clipboard to the paste
                self.assertEqual(helper.close(), 0)
                if with_manager:
                    self.assertEqual(manager_lines.next(10), "saved 1")
                self.assertEqual(self.clip.read(target), data)
                pid = self.clip.owner_pid()
                if with_manager:
                    self.assertEqual(pid, 0, "the manager (which sets no pid) serves it")
                    manager.send_signal(signal.SIGTERM)
                    manager.wait(timeout=5)
                else:
                    self.assertNotIn(pid, (0, helper.s.proc.pid))
                    self.assertTrue(alive(pid), "a keeper serves it")
                entry.p.stdin.close()
                entry.p.wait(timeout=10)
                self.clip.own_with_xclip("UTF8_STRING", b"reset")

    def test_kill_during_a_paste_burst(self):
        for label, target, data in (("text", "UTF8_STRING", "vorher ✓".encode()), ("png image", "image/png",
                                                                                   png_bytes())):
            with self.subTest(label):
                self.clip.own_with_xclip(target, data)
                entry = GtkEntry(self.d)
                helper = HelperSession(self.d, entry.window)
                helper.send(type="tap", x=0.5, y=0.7)
                helper.send(type="text", text=PHONE_TEXT)
                self.assertTrue(wait_until(lambda: HINT in self.clip.targets()), "no paste on the clipboard")
                helper.kill()
                self.assertTrue(wait_until(lambda: self.clip.read(target) == data), "earlier contents not back")
                self.assertNotIn(HINT, self.clip.targets())
                self.assertNotIn(self.clip.owner_pid(), (0, helper.s.proc.pid))
                entry.p.stdin.close()
                entry.p.wait(timeout=10)
                self.clip.own_with_xclip("UTF8_STRING", b"reset")


class NothingLeftPressedTest(unittest.TestCase):
    def test_the_end_of_input_releases_what_is_held(self):
        with VirtualDesktop() as d:
            d.run(["setxkbmap", "us"])
            log = Logger(d, pos="150,120", size="400x300")
            # (label, command, the press, its release)
            cases = [
                ("left button", {"type": "down", "x": 0.5, "y": 0.5},
                 lambda e: e["ev"] == "press" and e["button"] == 1,
                 lambda e: e["ev"] == "release" and e["button"] == 1),
                ("KeyA", {"type": "keyx", "code": "KeyA", "phase": "down"},
                 lambda e: e["ev"] == "keydown" and e["name"] == "a",
                 lambda e: e["ev"] == "keyup" and e["name"] == "a"),
            ]
            for label, command, pressed, released in cases:
                with self.subTest(label):
                    log.settle(0.2)
                    helper = HelperSession(d, log.window)
                    helper.send(**command)
                    log.wait(pressed, timeout=10)
                    self.assertFalse(any(released(e) for e in log.settle(0.5)), "released before the end")
                    self.assertEqual(helper.close(), 0)
                    log.wait(released, timeout=10)


if __name__ == "__main__":
    unittest.main(verbosity=2)
