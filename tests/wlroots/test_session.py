"""The helper on a headless sway: the Wayland backend chosen over DISPLAY,
one-shot answers, display and window streams through screen copy, taps and
keys through the virtual pointer and keyboard."""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "stream"))

from desktop import HELPER, wait_until  # noqa: E402
from records import Session, close_to, djpeg_rgb, pixel  # noqa: E402
from sway import SwayDesktop  # noqa: E402

RED = (220, 30, 40)


def hexrgb(c):
    return "%02x%02x%02x" % c


def helper_json(env, *args):
    r = subprocess.run([HELPER, *args], env=env, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
    return r.returncode, json.loads(r.stdout), r.stderr.decode()


class Lines:
    """The output lines of a fixture, read on a thread."""

    def __init__(self, proc):
        import threading
        self.lines, self.lock = [], threading.Lock()
        self.t = threading.Thread(target=self._read, args=(proc,), daemon=True)
        self.t.start()

    def _read(self, proc):
        for line in proc.stdout:
            with self.lock:
                self.lines.append(line.decode().strip())

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def wait(self, pred, timeout=10):
        if not wait_until(lambda: any(pred(l) for l in self.snapshot()), timeout):
            raise AssertionError("no such line; got %s" % self.snapshot()[-8:])
        return next(l for l in self.snapshot() if pred(l))


class WlrootsSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = SwayDesktop(size="1280x720").__enter__()
        # DISPLAY names an X display that does not exist: a live compositor wins.
        cls.env = dict(cls.d.env, DISPLAY=":97")
        cls.win, cls.con = cls.d.window(title="Wayland fixture", color=hexrgb(RED), size="400x300", pos="200,150")
        cls.lines = Lines(cls.win)

    @classmethod
    def tearDownClass(cls):
        cls.d.close()

    def test_one_shot_answers_come_from_the_compositor(self):
        status, displays, err = helper_json(self.env, "displays")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(len(displays), 1)
        self.assertEqual({k: displays[0][k] for k in ("x", "y", "w", "h", "main")},
                         {"x": 0, "y": 0, "w": 1280, "h": 720, "main": True})
        status, windows, err = helper_json(self.env, "windows")
        self.assertEqual((status, err), (0, ""))
        mine = [w for w in windows if w["id"] == self.con]
        self.assertEqual(len(mine), 1, windows)
        w = mine[0]
        self.assertEqual((w["name"], w["pid"], w["bundle"]), ("Wayland fixture", self.win.pid, "lumaric-wayland-window"))
        # The frame holds the client area and the title bar above it.
        x, y, cw, ch = self.d.client_rect(self.con)
        self.assertLess(w["y"], y)
        self.assertTrue(w["x"] <= x and w["x"] + w["w"] >= x + cw and w["y"] + w["h"] >= y + ch, (w, x, y, cw, ch))
        status, perms, err = helper_json(self.env, "perms")
        self.assertEqual((status, perms["screen"]), (0, True))

    def test_display_stream_shows_the_window_and_costs_nothing_while_still(self):
        s = Session([HELPER, "display"], self.env)
        try:
            r = s.wait_records(1)[0]
            self.assertEqual((r.kind, r.w, r.h), (0, 1280, 720))
            w, h, rgb = djpeg_rgb(r.payload)
            self.assertTrue(close_to(pixel(rgb, w, 400, 300), RED, 8), pixel(rgb, w, 400, 300))
            self.assertFalse(close_to(pixel(rgb, w, 100, 600), RED, 40))
            # No "@cursor" lines: the pointer cannot be read on Wayland.
            time.sleep(1.0)
            settled = len(s.snapshot())
            time.sleep(1.0)
            self.assertEqual(len(s.snapshot()), settled, "frames on a still screen")
            self.d.command("output HEADLESS-1 bg #30a050 solid_color")
            green = (0x30, 0xa0, 0x50)

            def shows_green():
                recs = s.snapshot()
                w, h, rgb = djpeg_rgb(recs[-1].payload)
                return len(recs) > settled and close_to(pixel(rgb, w, 100, 600), green, 8)

            self.assertTrue(wait_until(shows_green, 10), "the new background never showed")
        finally:
            status, _ = s.close()
            self.d.command("output HEADLESS-1 bg #102030 solid_color")
        self.assertEqual(status, 0)
        self.assertFalse([l for l in s.errors() if l.startswith("@cursor")])

    def test_wake_is_activity_the_compositor_counts(self):
        # swayidle says "idle" after a second without input and "resumed" at
        # the next activity: the helper's, with nothing else posting.
        idle = self.d.adopt(subprocess.Popen(["swayidle", "-w", "timeout", "1", "echo idle", "resume", "echo resumed"],
                                             env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL))
        said = Lines(idle)
        said.wait(lambda l: l == "idle")
        status, answer, err = helper_json(self.env, "wake")
        self.assertEqual((status, answer["displays"], answer["locked"]), (0, 1, False), err)
        said.wait(lambda l: l == "resumed", timeout=5)
        idle.terminate()
        idle.wait(timeout=5)

    def test_window_stream_shows_the_window_and_each_change_in_it(self):
        s = Session([HELPER, "stream", str(self.con)], self.env)
        try:
            r = s.wait_records(1)[0]
            w, h, rgb = djpeg_rgb(r.payload)
            # Off the centre, where a tap may have left the pointer (drawn in).
            self.assertTrue(close_to(pixel(rgb, w, w // 4, h // 4), RED, 8), pixel(rgb, w, w // 4, h // 4))
            # A small change away from the output's corner: the compositor
            # tells its damage in output coordinates, the picture is the
            # window's part of the output.
            green = (0x20, 0xc0, 0x40)
            settled = []

            def still():  # no record for half a second: later ones carry damage
                settled.append(len(s.snapshot()))
                time.sleep(0.5)
                return len(s.snapshot()) == settled[-1]

            self.assertTrue(wait_until(still, 10), "the stream never settled")
            self.win.stdin.write(b"paint %s 330 250 60 40\n" % hexrgb(green).encode())
            self.win.stdin.flush()

            def shows_green():
                # The rectangle's centre, (360, 270) of the 400x300 client
                # area, inside a 2-pixel border below a title bar.
                w, h, rgb = djpeg_rgb(s.snapshot()[-1].payload)
                scale = w / 404
                return close_to(pixel(rgb, w, round(362 * scale), round(h - 32 * scale)), green, 12)

            self.assertTrue(wait_until(shows_green, 10), "the change inside the window never showed")
        finally:
            self.win.stdin.write(b"paint %s 0 0 400 300\n" % hexrgb(RED).encode())
            self.win.stdin.flush()
            status, _ = s.close()
        self.assertEqual(status, 0)

    def test_taps_and_keys_reach_the_window(self):
        s = Session([HELPER, "stream", str(self.con)], self.env)
        try:
            s.wait_records(1)
            mark = len(self.lines.snapshot())
            # The frame's centre lies in the client area: a tap there is a press
            # and a release of the left button (BTN_LEFT) in the window.
            s.send({"type": "tap", "x": 0.5, "y": 0.5})
            self.lines.wait(lambda l: l == "button 110 0" and self.lines.snapshot().index(l) >= mark)
            s.send({"type": "key", "key": "q"})
            s.send({"type": "key", "key": "Q", "mods": ["shift"]})
            self.lines.wait(lambda l: l == "key 51")  # Q
            got = [l for l in self.lines.snapshot()[mark:] if l.startswith(("button", "key"))]
            self.assertEqual(got[:2], ["button 110 1", "button 110 0"])
            self.assertIn("key 71", got)  # q
        finally:
            status, _ = s.close()
        self.assertEqual(status, 0)


class NoCompositor(unittest.TestCase):
    def test_a_wayland_session_without_a_compositor_is_an_empty_desktop_never_x11(self):
        with SwayDesktop() as d:
            env = dict(d.env, WAYLAND_DISPLAY="wayland-77", DISPLAY=":97")
            status, windows, err = helper_json(env, "windows")
        self.assertEqual((status, windows), (0, []))
        self.assertEqual(err, 'no Wayland compositor answers on "wayland-77" in this Wayland session: '
                              "answering as an empty desktop\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
