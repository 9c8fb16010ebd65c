"""Bringing a window forward and opening URLs for open-submit on a real X
desktop: raiseWindow through the seam probe, a URL scheme handler installed
as a desktop entry in a throw-away data folder, and the open-submit answer
while accessibility is off (it answers before opening anything)."""
import json
import os
import subprocess
import time
import unittest

from desktop import HELPER, SchemeHandler, VirtualDesktop, seam_probe, wait_until

class RaiseWindowTest(unittest.TestCase):
    def setUp(self):
        self.d = VirtualDesktop().__enter__()
        self.addCleanup(self.d.close)

    def active_window(self):
        return int(self.d.run(["xdotool", "getactivewindow"]).stdout)

    def stacking(self):
        out = self.d.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).stdout
        return [int(w, 16) for w in out.split("#", 1)[1].replace(",", " ").split()]

    def test_raise_brings_a_covered_window_forward(self):
        _, below = self.d.window(title="Below", klass="lumaric-below", size="400x300", pos="60,60")
        _, above = self.d.window(title="Above", klass="lumaric-above", size="400x300", pos="120,120")
        self.assertTrue(wait_until(lambda: self.active_window() == above))
        self.assertEqual(self.stacking()[-1], above)
        self.assertTrue(seam_probe(self.d.env, "raise", below))
        self.assertTrue(wait_until(lambda: self.active_window() == below), "focus did not move")
        self.assertTrue(wait_until(lambda: self.stacking()[-1] == below), "not on top: %s" % self.stacking())
        # And back again: the request is not a one-off.
        self.assertTrue(seam_probe(self.d.env, "raise", above))
        self.assertTrue(wait_until(lambda: self.active_window() == above))

    def test_raise_refuses_windows_the_window_manager_does_not_manage(self):
        for label, window in (("no such window", 0x7ffffff0), ("zero", 0)):
            with self.subTest(label):
                self.assertFalse(seam_probe(self.d.env, "raise", window))
        root_line = self.d.run(["xwininfo", "-root"]).stdout
        root = int(root_line.split("Window id:")[1].split()[0], 16)
        self.assertFalse(seam_probe(self.d.env, "raise", root))


class SchemeHandlerTest(unittest.TestCase):
    def setUp(self):
        self.d = VirtualDesktop().__enter__()
        self.addCleanup(self.d.close)
        # A session bus with the AT-SPI bus and accessibility off.
        env = self.d.env
        env.update({"XDG_CONFIG_HOME": os.path.join(self.d.tmp, "config"), "XDG_RUNTIME_DIR": self.d.tmp})
        env["DBUS_SESSION_BUS_ADDRESS"] = self.d.session_bus(env)
        self.handler = SchemeHandler(self.d, env)
        self.addCleanup(self.handler.close)
        self.env = self.handler.env
        self.record, self.pidfile, self.winfile = self.handler.record, self.handler.pidfile, self.handler.winfile

    def test_open_submit_answers_the_accessibility_error_before_opening(self):
        r = subprocess.run([HELPER, "open-submit", "lumarictest://first", "lumaric-submit", "0"], env=self.env,
                           capture_output=True, timeout=30)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, '{"error":"Mac 还没授予「辅助功能」权限","ok":false}\n'.encode())
        time.sleep(1.5)
        self.assertFalse(os.path.exists(self.record), "the URL was opened")

    def test_open_url_reaches_the_registered_handler_and_its_app_is_listed(self):
        url = "lumarictest://submit?q=a%20b&x=1"
        self.assertTrue(seam_probe(self.env, "openurl", url))
        self.assertTrue(wait_until(self.handler.started, 15), "the handler did not start")
        with open(self.record) as f:
            self.assertEqual(f.read(), url + "\n")
        pid = int(open(self.pidfile).read())
        # The bundle id open-submit matches: the desktop entry's id, found by its StartupWMClass.
        self.assertTrue(wait_until(lambda: {"pid": pid, "bundleId": "lumaric-submit", "name": "Lumaric Submit"}
                                 in seam_probe(self.env, "apps"), 5), seam_probe(self.env, "apps"))
        self.assertTrue(seam_probe(self.env, "activate", pid))
        self.assertTrue(wait_until(lambda: (seam_probe(self.env, "front") or {}).get("bundleId") == "lumaric-submit"))


if __name__ == "__main__":
    unittest.main(warnings="ignore")
