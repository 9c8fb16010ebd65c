"""What the helper changes on sway is put back however it ends: the display
mode after "scale" (also when the helper is killed), the user's clipboard
after a paste (also when killed mid-paste), and contents restored at the end
of a session kept after the helper has gone."""
import json
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "stream"))

from desktop import HELPER, wait_until  # noqa: E402
from records import Session  # noqa: E402
from sway import SwayDesktop  # noqa: E402
from test_text import GTK_ENTRY, paste  # noqa: E402


def mode(d):
    out = d.msg("-t", "get_outputs")[0]["current_mode"]
    return out["width"], out["height"]


class ModesComeBack(unittest.TestCase):
    def test_scale_then_end_or_sigkill_puts_the_mode_back(self):
        with SwayDesktop(size="1920x1080") as d:
            for how in ("end of input", "SIGKILL"):
                with self.subTest(how):
                    s = Session([HELPER, "display"], d.env)
                    try:
                        s.wait_records(1)
                        s.send({"type": "scale", "level": 1})
                        line = json.loads(s.wait_err("@scale ")[len("@scale "):])
                        self.assertEqual((line["origW"], line["origH"]), (1920, 1080), line)
                        self.assertLess(line["w"], 1920)
                        self.assertEqual(mode(d), (line["w"], line["h"]))
                        if how == "SIGKILL":
                            s.proc.send_signal(signal.SIGKILL)
                            s.proc.wait()
                            s.finish()
                        else:
                            self.assertEqual(s.close()[0], 0)
                    finally:
                        s.kill()
                    self.assertTrue(wait_until(lambda: mode(d) == (1920, 1080), 10), mode(d))


class ClipboardComesBack(unittest.TestCase):
    def setUp(self):
        self.d = SwayDesktop()
        self.env = dict(self.d.env, GDK_BACKEND="wayland", NO_AT_BRIDGE="1")
        self.app, self.con = self.d.start(["/usr/bin/python3", GTK_ENTRY], env=self.env)
        self.user = "kept ✓ by the user"
        self.d.adopt(subprocess.Popen(["wl-copy", "--foreground", self.user], env=self.env))
        self.assertTrue(wait_until(lambda: paste(self.env) == self.user, 10))

    def tearDown(self):
        # The keeper serves until its selection is taken: take it, so it ends.
        subprocess.run(["wl-copy", "--clear"], env=self.env, timeout=10)
        self.d.close()

    def test_the_users_clipboard_outlives_the_session(self):
        s = Session([HELPER, "stream", str(self.con)], self.env)
        try:
            s.wait_records(1)
            s.send({"type": "text", "text": "typed"})
            # Put back by the helper itself; then it ends and a keeper holds it.
            self.assertTrue(wait_until(lambda: paste(self.env) == self.user, 10))
        finally:
            self.assertEqual(s.close()[0], 0)
        time.sleep(0.5)
        self.assertEqual(paste(self.env), self.user)

    def test_a_helper_killed_mid_paste_leaves_the_users_clipboard(self):
        s = Session([HELPER, "stream", str(self.con)], self.env)
        try:
            s.wait_records(1)
            s.send({"type": "text", "text": "secret paste"})
            # The paste holds the clipboard (the transient type) until 1.2 s after the burst.
            self.assertTrue(wait_until(lambda: paste(self.env) == "secret paste", 5), paste(self.env))
            s.proc.send_signal(signal.SIGKILL)
            s.proc.wait()
            s.finish()
        finally:
            s.kill()
        self.assertTrue(wait_until(lambda: paste(self.env) == self.user, 10), paste(self.env))


if __name__ == "__main__":
    unittest.main(verbosity=2)
