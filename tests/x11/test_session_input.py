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

from desktop import HELPER, VirtualDesktop, build_path  # noqa: E402
from records import Session  # noqa: E402
from test_input import BUTTON1_MASK, SHIFT, Lines, Logger  # noqa: E402
from x11_checks import by_id, helper_json  # noqa: E402

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")
GTK_ENTRY = os.path.join(SOURCE, "tests", "support", "gtk_entry.py")
CLIP_FIXTURE = build_path("tests", "x11", "clip-fixture")
HINT = "x-kde-passwordManagerHint"
XK_A, XK_RETURN, XK_Q = 0x41, 0xff0d, 0x71


def pixels_per_wheel_step():
    """The backend's pixels per wheel step, read from its header."""
    with open(os.path.join(SOURCE, "helper", "platform", "x11", "x11_wheel.h")) as f:
        return int(re.search(r"kPixelsPerWheelStep\s*=\s*(\d+)", f.read()).group(1))


def wait_until(predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def pid_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(") ", 1)[1][0] != "Z"
    except OSError:
        return False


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
        for c in commands:
            self.helper.send(**c)
        # A command that posts nothing waits for the ones before it (the reader is serial).
        self.helper.send(type="nothing")
        return self.log.settle(0.5)

    def test_clicks(self):
        centre = self.to_client(0.5, 0.5)
        # (label, command, expected (event, button) sequence)
        cases = [
            ("tap at the centre", {"type": "tap", "x": 0.5, "y": 0.5},
             [("press", 1), ("release", 1)]),
            ("double tap", {"type": "tap", "x": 0.5, "y": 0.5, "count": 2},
             [("press", 1), ("release", 1), ("press", 1), ("release", 1)]),
            ("right tap", {"type": "tap", "x": 0.5, "y": 0.5, "button": "right"},
             [("press", 3), ("release", 3)]),
        ]
        for label, command, want in cases:
            with self.subTest(label):
                got = [e for e in self.events(command) if e["ev"] in ("press", "release")]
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
