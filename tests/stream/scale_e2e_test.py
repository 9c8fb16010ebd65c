"""Display resolution levels ("scale") on real X servers: Xorg with the dummy
driver, whose output DUMMY0 starts at 2048x1536 and offers the 4:3 modes
1920x1440 and 1856x1392 below it (levels 1 and 2), and Xvfb, which has one
mode and so nothing to step down to."""
import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import HELPER, VirtualDesktop, build_path  # noqa: E402
import records  # noqa: E402
from records import Session, djpeg_rgb  # noqa: E402

PROBE = build_path("tests", "x11", "seam-probe")
ORIGINAL = (2048, 1536)
LEVELS = {1: (1920, 1440), 2: (1856, 1392), 0: ORIGINAL}
# A view that leaves the frame at the display's own size (multiples of 16 here).
FULL_SIZE_VIEW = {"type": "view", "cap": 2560, "pw": 2560, "ph": 2560}


def root_size(d):
    first = d.run(["xrandr"]).stdout.splitlines()[0]
    m = re.search(r"current (\d+) x (\d+)", first)
    return int(m.group(1)), int(m.group(2))


def root_property(d, name):
    out = d.run(["xprop", "-root", name], check=False).stdout.strip()
    return None if "not found" in out or "no such atom" in out else out


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def guard_pids(display):
    """Restore guards running for `display` that have not ended (a zombie has)."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().split(b"\0")
            if len(argv) < 2 or argv[1] != b"--x11-mode-guard":
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                env = f.read().split(b"\0")
            with open("/proc/%s/stat" % entry) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if ("DISPLAY=" + display).encode() in env and state != "Z":
            pids.append(int(entry))
    return pids


def start_time(pid):
    """The process's start time in clock ticks since boot (/proc/PID/stat field 22)."""
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[19])


def scale_answers(s, after=0.0):
    """The "@scale" payloads written after monotonic time `after`, with their times."""
    with s.lock:
        lines = list(s.err_lines)
    return [(t, json.loads(l[len("@scale "):])) for t, l in lines if t > after and l.startswith("@scale ")]


def ask_scale(s, level):
    """Sends "scale" and waits for its answer; returns (time of the answer, answer)."""
    sent = time.monotonic()
    s.send({"type": "scale", "level": level})
    return wait_for(lambda: (scale_answers(s, sent) or [None])[0], 10, "@scale answer to level %d" % level)


def frames_of_size(s, d, after, size, n, timeout=10):
    """Repaints the root (the capture reports damage only) until `n` records
    of `size` have arrived after time `after`; returns them."""
    deadline = time.monotonic() + timeout
    k = 0
    while time.monotonic() < deadline:
        recs = [r for r in s.snapshot() if r.t > after and (r.w, r.h) == size]
        if len(recs) >= n:
            return recs
        d.run(["xsetroot", "-solid", ("#2050c0", "#c05020")[k % 2]])
        k += 1
        time.sleep(0.15)
    raise AssertionError("expected %d records of %s, got %d" % (n, size, len(recs)))


class DummyDesktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = VirtualDesktop(xorg_dummy=True, wm=False).__enter__()
        cls.addClassCleanup(cls.d.close)

    def setUp(self):
        # Every test starts from the server's own mode with no records left.
        self.assertEqual(root_size(self.d), ORIGINAL)
        modes = self.d.run(["xrandr"]).stdout
        for w, h in LEVELS.values():
            self.assertIn("%dx%d" % (w, h), modes)
        self.assertIsNone(root_property(self.d, "_LUMARIC_ORIGINAL_MODE"))

    def tearDown(self):
        # A failed test must not leave a stepped-down desktop to the next one.
        wait_for(lambda: not guard_pids(self.d.display), 10, "restore guards to end")
        if root_size(self.d) != ORIGINAL:
            self.d.run(["xrandr", "--output", "DUMMY0", "--mode", "%dx%d" % ORIGINAL])

    def start(self, codec="jpeg"):
        s = Session([HELPER, "display", "", "15"], self.d.env)
        s.wait_records(1)
        s.send(FULL_SIZE_VIEW)
        if codec != "jpeg":
            s.send({"type": "codec", "v": codec})
        return s


class LevelsTest(DummyDesktop):
    def check_levels(self, codec):
        s = self.start(codec)
        try:
            for level in (1, 2, 0):
                w, h = LEVELS[level]
                # The capture follows the root's new size as soon as the server
                # reports it, which may be before the answer is written.
                sent = time.monotonic()
                t, answer = ask_scale(s, level)
                self.assertEqual(answer, {"level": level, "w": w, "h": h, "origW": ORIGINAL[0], "origH": ORIGINAL[1]})
                self.assertEqual(root_size(self.d), (w, h))
                recs = frames_of_size(s, self.d, t, (w, h), 3)
                later = [r for r in s.snapshot() if r.t > sent]
                first = next(i for i, r in enumerate(later) if (r.w, r.h) == (w, h))
                # Once the new size shows, it stays (frames captured before the
                # switch may still come out first).
                self.assertEqual({(r.w, r.h) for r in later[first:]}, {(w, h)}, later[:8])
                if codec == "jpeg":
                    self.assertEqual(djpeg_rgb(recs[-1].payload)[:2], (w, h))
                else:
                    self.assertEqual(later[first].kind, 2, later[:8])  # a key frame first
                    frames = records.decode_rgb(b"".join(r.payload for r in later[first:]), "h264", w, h)
                    self.assertEqual(len(frames), len(later[first:]))
            self.assertIsNone(root_property(self.d, "_LUMARIC_ORIGINAL_MODE"))  # level 0 cleared it
        finally:
            status, _ = s.close()
        self.assertEqual(status, 0)
        self.assertEqual(root_size(self.d), ORIGINAL)

    def test_levels_in_jpeg(self):
        self.check_levels("jpeg")

    def test_levels_in_h264(self):
        self.check_levels("h264")

    def test_levels_beyond_the_list_and_below_zero(self):
        s = self.start()
        try:
            _, answer = ask_scale(s, 1000)
            narrowest = (answer["w"], answer["h"])
            self.assertEqual(narrowest, (800, 600))  # the last 4:3 mode of at least 800 points
            self.assertEqual(root_size(self.d), narrowest)
            _, answer = ask_scale(s, -4)
            self.assertEqual(answer, {"level": -4, "w": 2048, "h": 1536, "origW": 2048, "origH": 1536})
            self.assertEqual(root_size(self.d), ORIGINAL)
        finally:
            s.close()


class RestoreTest(DummyDesktop):
    def test_the_original_comes_back_however_the_helper_ends(self):
        endings = [("end of input", None), ("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT),
                   ("crash (SIGABRT)", signal.SIGABRT), ("SIGKILL", signal.SIGKILL)]
        for name, sig in endings:
            with self.subTest(name):
                s = self.start()
                try:
                    _, answer = ask_scale(s, 2)
                    self.assertEqual((answer["w"], answer["h"]), LEVELS[2])
                    self.assertEqual(root_size(self.d), LEVELS[2])
                    self.assertEqual(len(guard_pids(self.d.display)), 1)
                    self.assertIsNotNone(root_property(self.d, "_LUMARIC_ORIGINAL_MODE"))
                    if sig is None:
                        s.proc.stdin.close()
                    else:
                        s.proc.send_signal(sig)
                    s.proc.wait(timeout=10)
                    # Put back within about a second; the bound here is only generous.
                    wait_for(lambda: root_size(self.d) == ORIGINAL, 5, "the original mode after " + name)
                    wait_for(lambda: not guard_pids(self.d.display), 5, "the guard to end")
                    self.assertIsNone(root_property(self.d, "_LUMARIC_ORIGINAL_MODE"))
                    self.assertIsNone(root_property(self.d, "_LUMARIC_MODE_GUARDS"))
                finally:
                    s.kill()
                    s.finish()

    def test_a_helper_that_loses_its_input_at_once_leaves_no_guard_behind(self):
        """"scale" and then the end of input a few milliseconds later, while
        the guard may still be starting: every time the mode is the original
        one afterwards, and no guard process and no entry of one is left."""
        for delay in (0, 0.002, 0.004, 0.006, 0.008, 0.01, 0.015, 0.02):
            with self.subTest(delay=delay):
                s = self.start()
                try:
                    s.send({"type": "scale", "level": 1})
                    time.sleep(delay)
                    s.proc.stdin.close()
                    s.proc.wait(timeout=10)
                    wait_for(lambda: not guard_pids(self.d.display), 10, "the guard to end")
                    wait_for(lambda: root_size(self.d) == ORIGINAL, 5, "the original mode")
                    self.assertIsNone(root_property(self.d, "_LUMARIC_MODE_GUARDS"))
                    self.assertIsNone(root_property(self.d, "_LUMARIC_ORIGINAL_MODE"))
                finally:
                    s.kill()
                    s.finish()

    def test_listed_windows_that_are_no_live_guard_do_not_hold_the_restore_back(self):
        """What guards killed earlier left in _LUMARIC_MODE_GUARDS names a
        window that some other client has by now, perhaps with a mark of a
        process that has ended or that took the id later: none of it counts
        as a live guard, so the last helper's guard still restores, and drops
        those entries."""
        ended = subprocess.Popen(["true"])
        ended.wait()
        me = os.getpid()
        cases = [("another client's window", None), ("marked by a process that has ended", (ended.pid, 0)),
                 ("marked by a pid that a later process took", (me, start_time(me) + 1))]
        for label, mark in cases:
            with self.subTest(label):
                fixture, window = self.d.window(title="not a guard")
                try:
                    if mark:
                        words = "%d,%d,%d" % (mark[0], mark[1] >> 32, mark[1] & 0xffffffff)
                        self.d.run(["xprop", "-id", str(window), "-f", "_LUMARIC_GUARD_PROCESS", "32c", "-set",
                                    "_LUMARIC_GUARD_PROCESS", words])
                    self.assertEqual(json.loads(self.d.run([PROBE, "list-guard", str(window)]).stdout), [window])
                    s = self.start()
                    try:
                        _, answer = ask_scale(s, 1)
                        self.assertEqual((answer["w"], answer["h"]), LEVELS[1])
                        self.assertEqual(s.close()[0], 0)
                    finally:
                        s.kill()
                        s.finish()
                    wait_for(lambda: root_size(self.d) == ORIGINAL, 5, "the original mode after " + label)
                    self.assertIsNone(root_property(self.d, "_LUMARIC_MODE_GUARDS"))
                    self.assertIsNone(root_property(self.d, "_LUMARIC_ORIGINAL_MODE"))
                finally:
                    self.d.close_window(fixture)
                    self.d.run(["xprop", "-root", "-remove", "_LUMARIC_MODE_GUARDS"])

    def test_a_second_helper_takes_the_true_original_and_the_last_one_restores(self):
        a = self.start()
        b = None
        try:
            _, answer = ask_scale(a, 1)
            self.assertEqual(root_size(self.d), LEVELS[1])
            b = self.start()
            _, answer = ask_scale(b, 2)
            self.assertEqual(answer, {"level": 2, "w": 1856, "h": 1392, "origW": 2048, "origH": 1536})
            self.assertEqual(len(guard_pids(self.d.display)), 2)
            a.proc.send_signal(signal.SIGKILL)
            a.proc.wait(timeout=10)
            wait_for(lambda: len(guard_pids(self.d.display)) == 1, 5, "the first guard to end")
            # The second session still holds its level.
            self.assertEqual(root_size(self.d), LEVELS[2])
            _, answer = ask_scale(b, 1)
            self.assertEqual((answer["origW"], answer["origH"]), ORIGINAL)
            status, _ = b.close()
            self.assertEqual(status, 0)
            wait_for(lambda: root_size(self.d) == ORIGINAL, 5, "the original mode after the last helper")
            self.assertIsNone(root_property(self.d, "_LUMARIC_ORIGINAL_MODE"))
        finally:
            for s in (a, b):
                if s:
                    s.kill()
                    s.finish()


class ServerGoneTest(unittest.TestCase):
    def test_the_guard_ends_quietly_when_the_x_server_goes_first(self):
        with VirtualDesktop(xorg_dummy=True, wm=False) as d:
            s = Session([HELPER, "display", "", "15"], d.env)
            try:
                s.wait_records(1)
                _, answer = ask_scale(s, 1)
                self.assertEqual((answer["w"], answer["h"]), LEVELS[1])
                guards = guard_pids(d.display)
                self.assertEqual(len(guards), 1)
                d.server.send_signal(signal.SIGTERM)
                d.server.wait(timeout=20)
                wait_for(lambda: not guard_pids(d.display), 10, "the guard to end after the server")
                s.proc.wait(timeout=10)  # the helper loses its display too
            finally:
                s.kill()
                s.finish()


class XvfbTest(unittest.TestCase):
    def test_one_mode_means_no_lower_resolution(self):
        with VirtualDesktop(size="1280x800", wm=False) as d:
            s = Session([HELPER, "display", "", "15"], d.env)
            try:
                s.wait_records(1)
                _, answer = ask_scale(s, 1)
                self.assertEqual(answer, {"error": "这台显示器没有更低的分辨率", "w": 1280, "h": 800})
                _, answer = ask_scale(s, 0)
                self.assertEqual(answer, {"level": 0, "w": 1280, "h": 800, "origW": 1280, "origH": 800})
                self.assertEqual(root_size(d), (1280, 800))
                self.assertEqual(guard_pids(d.display), [])
            finally:
                status, _ = s.close()
            self.assertEqual(status, 0)


if __name__ == "__main__":
    unittest.main()
