"""Bringing a window forward and opening URLs for open-submit on a real X
desktop: raiseWindow through the seam probe, a URL scheme handler installed
as a desktop entry in a throw-away data folder, and the open-submit answer
on X11 (no accessibility yet, so it answers before opening anything)."""
import json
import os
import subprocess
import time
import unittest

from desktop import FIXTURE_WINDOW, HELPER, VirtualDesktop, seam_probe, wait_until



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


DESKTOP_ENTRY = """[Desktop Entry]
Type=Application
Name=Lumaric Submit
Exec={app} %u
MimeType=x-scheme-handler/lumarictest;
StartupWMClass=lumaric-submit
"""

# The handler records the URL it got, then becomes a fixture window that stays
# while the test holds the fifo open.
HANDLER = """#!/bin/sh
printf '%s\\n' "$1" > {record}.tmp
mv {record}.tmp {record}
echo $$ > {pidfile}
exec {fixture} --title Submit --class lumaric-submit --size 300x200 --pos 300,200 < {fifo} > {winfile}
"""


class SchemeHandlerTest(unittest.TestCase):
    def setUp(self):
        self.d = VirtualDesktop().__enter__()
        self.addCleanup(self.d.close)
        t = self.d.tmp
        self.record, self.pidfile = os.path.join(t, "opened"), os.path.join(t, "handler.pid")
        self.fifo, self.winfile = os.path.join(t, "hold"), os.path.join(t, "window")
        os.mkfifo(self.fifo)
        # Held for reading and writing so that neither side blocks; closing it ends the handler.
        self.hold = os.open(self.fifo, os.O_RDWR)
        self.addCleanup(self.stop_handler)
        app = os.path.join(t, "submit-app")
        with open(app, "w") as f:
            f.write(HANDLER.format(record=self.record, pidfile=self.pidfile, fixture=FIXTURE_WINDOW, fifo=self.fifo,
                                   winfile=self.winfile))
        os.chmod(app, 0o755)
        data = os.path.join(t, "data")
        os.makedirs(os.path.join(data, "applications"))
        with open(os.path.join(data, "applications", "lumaric-submit.desktop"), "w") as f:
            f.write(DESKTOP_ENTRY.format(app=app))
        self.env = self.d.env
        self.env.update({"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": os.path.join(t, "config"),
                         "XDG_DATA_DIRS": data + ":/usr/share"})
        for var in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"):
            self.env.pop(var, None)
        subprocess.run(["xdg-mime", "default", "lumaric-submit.desktop", "x-scheme-handler/lumarictest"],
                       env=self.env, check=True, timeout=30)
        query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/lumarictest"], env=self.env,
                               capture_output=True, text=True, timeout=30)
        self.assertEqual(query.stdout.strip(), "lumaric-submit.desktop")

    def stop_handler(self):
        os.close(self.hold)
        if not os.path.exists(self.pidfile):
            return
        pid = int(open(self.pidfile).read())
        if not wait_until(lambda: not os.path.exists("/proc/%d" % pid) or
                        open("/proc/%d/stat" % pid).read().split(") ")[1][0] == "Z", 5):
            os.kill(pid, 15)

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
        self.assertTrue(wait_until(lambda: os.path.exists(self.record) and os.path.exists(self.winfile)
                                 and os.path.getsize(self.winfile) > 0, 15), "the handler did not start")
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
