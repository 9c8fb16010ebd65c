"""Fitting the streamed window on a real X desktop (Xvfb 1280x720, openbox):
"fit" on a window session's standard input resizes the window's frame through
the window manager and keeps it on the display, "unfit" puts it back, SIGTERM
and the end of input put a fitted window back, and a second helper restores
from the saved-frame file a SIGKILLed one left. The helper has the
accessibility permission: each case runs a private session bus whose AT-SPI
bus is turned on (prompt-perms), with a throw-away HOME."""
import json
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "stream"))

from desktop import HELPER, VirtualDesktop, wait_until  # noqa: E402
from records import Session  # noqa: E402
from x11_checks import frame_of  # noqa: E402

SCREEN_W, SCREEN_H = 1280, 720
TOP_MARGIN = 38


def start_time(pid):
    """The process's start time in clock ticks since boot (/proc/PID/stat field 22)."""
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[19])


def placed(frame, w, h):
    """Where the fit puts a frame asked to be w x h on the one display."""
    W, H = min(SCREEN_W, w), min(SCREEN_H - TOP_MARGIN, h)
    return {"x": min(SCREEN_W - W, max(frame["x"], 0)), "y": min(SCREEN_H - H, max(frame["y"], TOP_MARGIN)),
            "w": W, "h": H}


class FitTest(unittest.TestCase):
    WM = True

    def setUp(self):
        self.d = VirtualDesktop(wm=self.WM).__enter__()
        self.addCleanup(self.d.close)
        self.env = self.d.env
        self.env.update({"XDG_CONFIG_HOME": os.path.join(self.d.tmp, "config"), "XDG_RUNTIME_DIR": self.d.tmp})
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.d.session_bus(self.env)
        r = subprocess.run([HELPER, "prompt-perms"], env=self.env, capture_output=True, timeout=10)
        self.assertEqual(json.loads(r.stdout)["ax"], True, r.stderr)

    def window(self, **kw):
        self.proc, window = self.d.window(**kw)
        return window

    def session(self, window):
        s = Session([HELPER, "stream", str(window)], self.env)
        self.d.procs.append(s.proc)
        self.addCleanup(s.kill)
        s.wait_records(1, timeout=20)
        return s

    def saved_file(self, window):
        return os.path.join(self.d.tmp, ".iphone-lumaric", "fit", "%d.json" % window)

    def fit_lines(self, s):
        return [l for l in s.errors() if l.startswith("@fit")]

    def answer(self, s, command, count, timeout=15):
        """Sends a command and waits for the count-th "@fit" line; returns it."""
        s.send(command)
        self.assertTrue(wait_until(lambda: len(self.fit_lines(s)) >= count, timeout), s.errors()[-5:])
        return self.fit_lines(s)[count - 1]

    def frame(self, window):
        return frame_of(self.d, window)

    def settled_at(self, window, want, timeout=5):
        return wait_until(lambda: self.frame(window) == want, timeout)

    def test_fit_resizes_the_frame_on_the_display_and_unfit_restores_it(self):
        window = self.window(title="Wide", size="700x420", pos="900,250")
        owner = self.proc.pid
        before = self.frame(window)
        s = self.session(window)
        cases = [  # (command, asked size)
            ({"type": "fit"}, (440, 800)),  # the default: taller than the display, near its right edge
            ({"type": "fit", "w": 500, "h": 300}, (500, 300)),
        ]
        for n, (command, (w, h)) in enumerate(cases, 1):
            with self.subTest(command=command):
                current = self.frame(window)
                want = placed(current, w, h)
                line = self.answer(s, command, n)
                self.assertEqual(line, '@fit {"ok":true,"w":%d,"h":%d}' % (want["w"], want["h"]))
                self.assertTrue(self.settled_at(window, want), (self.frame(window), want))
                # The picture follows the new shape (the capture may leave the
                # decorations out, hence the tolerance).
                shape = want["w"] / want["h"]
                self.assertTrue(wait_until(lambda: any(r.h and abs(r.w / r.h - shape) < 0.08 * shape
                                                       for r in s.snapshot()[-3:]), 10),
                                [(r.w, r.h) for r in s.snapshot()[-3:]])
                # Remembered from before the first fit, in the file's exact form,
                # with the window's process and its start time.
                with open(self.saved_file(window)) as f:
                    self.assertEqual(f.read(), '{"x":%(x)d,"y":%(y)d,"w":%(w)d,"h":%(h)d,' % before +
                                     '"pid":%d,"start":%d}' % (owner, start_time(owner)))
        self.assertEqual(self.answer(s, {"type": "unfit"}, 3), '@fit {"ok":true,"restored":true}')
        self.assertTrue(self.settled_at(window, before), (self.frame(window), before))
        self.assertFalse(os.path.exists(self.saved_file(window)))
        # Nothing remembered any more: the same answer, the window stays.
        self.assertEqual(self.answer(s, {"type": "unfit"}, 4), '@fit {"ok":true,"restored":true}')
        self.assertEqual(self.frame(window), before)
        status, _ = s.close(timeout=10)
        self.assertEqual(status, 0)

    def test_fits_and_unfits_in_a_row_put_the_window_back_to_the_pixel(self):
        """Two fits and an unfit, three times over: each fit lands where it
        is placed and each unfit exactly on the frame from before, also for
        a client that had a border of its own before it was managed (the
        window manager takes it off; Xt applications have one)."""
        for border in (0, 3):
            with self.subTest(border=border):
                window = self.window(title="Cycles %d" % border, size="600x400", pos="50,60",
                                     extra=("--border", str(border)))
                before = self.frame(window)
                s = self.session(window)
                n = 0
                for cycle in range(3):
                    for w, h in ((400, 300), (440, 500)):
                        n += 1
                        self.assertTrue(self.answer(s, {"type": "fit", "w": w, "h": h}, n).startswith('@fit {"ok"'))
                        want = placed(before, w, h)
                        self.assertTrue(self.settled_at(window, want), (cycle, self.frame(window), want))
                    n += 1
                    self.answer(s, {"type": "unfit"}, n)
                    self.assertTrue(self.settled_at(window, before), (cycle, self.frame(window), before))
                status, _ = s.close(timeout=10)
                self.assertEqual(status, 0)

    def test_sigterm_and_the_end_of_input_put_a_fitted_window_back(self):
        for how in ("SIGTERM", "end of input"):
            with self.subTest(how):
                window = self.window(title=how, size="800x500", pos="60,90")
                before = self.frame(window)
                s = self.session(window)
                self.assertTrue(self.answer(s, {"type": "fit", "w": 440, "h": 600}, 1).startswith('@fit {"ok":true'))
                self.assertTrue(self.settled_at(window, placed(before, 440, 600)))
                if how == "SIGTERM":
                    s.proc.send_signal(signal.SIGTERM)
                    status = s.proc.wait(timeout=10)
                    s.finish()
                else:
                    status, _ = s.close(timeout=10)
                self.assertEqual(status, 0)
                self.assertTrue(self.settled_at(window, before), (self.frame(window), before))
                self.assertFalse(os.path.exists(self.saved_file(window)))

    def test_a_second_helper_restores_what_a_killed_one_saved(self):
        for second in ("unfit", "fit then end of input"):
            with self.subTest(second):
                window = self.window(title=second, size="820x480", pos="120,160")
                before = self.frame(window)
                first = self.session(window)
                self.assertTrue(self.answer(first, {"type": "fit"}, 1).startswith('@fit {"ok":true'))
                fitted = placed(before, 440, 800)
                self.assertTrue(self.settled_at(window, fitted))
                first.kill()
                first.finish()
                self.assertEqual(self.frame(window), fitted, "nobody restored it")
                self.assertTrue(os.path.exists(self.saved_file(window)))
                s = self.session(window)
                if second == "unfit":
                    self.assertEqual(self.answer(s, {"type": "unfit"}, 1), '@fit {"ok":true,"restored":true}')
                    self.assertTrue(self.settled_at(window, before), (self.frame(window), before))
                    self.assertFalse(os.path.exists(self.saved_file(window)))
                    status, _ = s.close(timeout=10)
                else:
                    # The saved frame, not the fitted one, is the one to put back.
                    self.assertTrue(self.answer(s, {"type": "fit", "w": 600, "h": 400}, 1).startswith('@fit {"ok"'))
                    self.assertTrue(self.settled_at(window, placed(fitted, 600, 400)))
                    status, _ = s.close(timeout=10)
                    self.assertTrue(self.settled_at(window, before), (self.frame(window), before))
                self.assertEqual(status, 0)
                self.assertFalse(os.path.exists(self.saved_file(window)))

    def test_a_frame_saved_for_a_closed_window_is_not_put_on_the_next_with_its_number(self):
        """A helper killed while window A is fitted leaves A's frame saved; A
        closes, and the X server hands A's number to the next client's window
        B. B's own fit and end, and an "unfit", put B back where B was."""
        first, a = self.d.window(title="A", size="820x480", pos="120,160")
        s = self.session(a)
        self.assertTrue(self.answer(s, {"type": "fit"}, 1).startswith('@fit {"ok":true'))
        self.assertTrue(self.settled_at(a, placed(self.frame(a), 440, 800)))
        s.kill()
        s.finish()
        self.assertTrue(os.path.exists(self.saved_file(a)))
        self.d.close_window(first)
        _, b = self.d.window(title="B", size="500x300", pos="600,300")
        self.assertEqual(b, a, "the server gave the number to the next window")
        before = self.frame(b)
        for second in ("unfit", "fit then end of input"):
            with self.subTest(second):
                s = self.session(b)
                if second == "unfit":
                    self.assertEqual(self.answer(s, {"type": "unfit"}, 1), '@fit {"ok":true,"restored":true}')
                else:
                    self.assertTrue(self.answer(s, {"type": "fit", "w": 400, "h": 250}, 1).startswith('@fit {"ok"'))
                    self.assertTrue(self.settled_at(b, placed(before, 400, 250)))
                status, _ = s.close(timeout=10)
                self.assertEqual(status, 0)
                self.assertTrue(self.settled_at(b, before), (self.frame(b), before))
        self.assertFalse(os.path.exists(self.saved_file(b)))

    def test_a_fixed_size_window_answers_the_size_it_kept(self):
        window = self.window(title="Fixed", size="500x300", pos="200,200", extra=("--min", "500x300", "--max",
                                                                                 "500x300"))
        before = self.frame(window)
        s = self.session(window)
        line = self.answer(s, {"type": "fit"}, 1, timeout=10)
        # Kept at its size through both placements (the second one, for the
        # asked shape, moves it to the top margin).
        self.assertEqual(line, '@fit {"ok":true,"w":%(w)d,"h":%(h)d}' % before)
        after = self.frame(window)
        self.assertEqual((after["w"], after["h"]), (before["w"], before["h"]))
        self.assertEqual((after["x"], after["y"]), (before["x"], TOP_MARGIN))
        self.assertEqual(self.answer(s, {"type": "unfit"}, 2), '@fit {"ok":true,"restored":true}')
        self.assertTrue(self.settled_at(window, before), (self.frame(window), before))

    def test_without_the_permission_fit_answers_the_error_and_changes_nothing(self):
        window = self.window(title="Untrusted", size="600x400", pos="100,100")
        before = self.frame(window)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.d.tmp, "no-bus")
        s = self.session(window)
        self.assertEqual(self.answer(s, {"type": "fit"}, 1), '@fit {"error":"Mac 还没授予「辅助功能」权限"}')
        self.assertEqual(self.frame(window), before)
        self.assertFalse(os.path.exists(self.saved_file(window)))



class NoWindowManagerFitTest(FitTest):
    """Without a window manager the window is configured directly."""
    WM = False

    def test_fit_resizes_the_frame_on_the_display_and_unfit_restores_it(self):
        super().test_fit_resizes_the_frame_on_the_display_and_unfit_restores_it()

    # The rest needs nothing a window manager adds; one case is enough here.
    test_sigterm_and_the_end_of_input_put_a_fitted_window_back = None
    test_a_second_helper_restores_what_a_killed_one_saved = None
    test_a_frame_saved_for_a_closed_window_is_not_put_on_the_next_with_its_number = None
    test_a_fixed_size_window_answers_the_size_it_kept = None
    test_without_the_permission_fit_answers_the_error_and_changes_nothing = None


if __name__ == "__main__":
    unittest.main(warnings="ignore")
