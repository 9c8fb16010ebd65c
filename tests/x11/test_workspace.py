"""Backend calls that no subcommand reaches yet, through the seam-probe driver:
running and frontmost applications, activation, the pointer, display-sleep
prevention, opening URLs, home folder and parent process."""
import json
import os
import pwd
import signal
import subprocess
import time
import unittest

from desktop import SEAM_PROBE, VirtualDesktop, seam_probe



class WorkspaceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = VirtualDesktop().__enter__()
        cls.addClassCleanup(cls.d.close)
        cls.wins = [cls.d.window(title="App %d" % i, klass="lumaric-app%d" % i, size="300x200",
                                 pos="%d,%d" % (60 + 200 * i, 60 + 50 * i), settle=0) for i in range(3)]
        time.sleep(0.6)

    def active_window(self):
        return int(self.d.run(["xdotool", "getactivewindow"]).stdout)

    def test_running_applications_in_client_order(self):
        apps = seam_probe(self.d.env, "apps")
        self.assertEqual(apps, [{"pid": p.pid, "bundleId": "lumaric-app%d" % i, "name": "lumaric-app%d" % i}
                                for i, (p, _) in enumerate(self.wins)])

    def test_running_application_by_pid(self):
        p, _ = self.wins[1]
        gone, gone_id = self.d.window(title="Gone", klass="lumaric-gone", size="200x150", settle=0.3)
        self.d.close_window(gone)
        for label, pid, expected in (("with window", p.pid, {"pid": p.pid, "bundleId": "lumaric-app1",
                                                             "name": "lumaric-app1"}),
                                     ("no window", os.getpid(), None),
                                     ("ended", gone.pid, None)):
            with self.subTest(label):
                self.assertEqual(seam_probe(self.d.env, "app", pid), expected)

    def test_activate_and_frontmost(self):
        for i in (0, 2, 1):
            p, wid = self.wins[i]
            with self.subTest(window=i):
                self.assertTrue(seam_probe(self.d.env, "activate", p.pid))
                deadline = time.monotonic() + 3
                while self.active_window() != wid and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(self.active_window(), wid)
                self.assertEqual(seam_probe(self.d.env, "front")["pid"], p.pid)
        self.assertFalse(seam_probe(self.d.env, "activate", os.getpid()))

    def test_one_entry_per_process(self):
        # A second window claiming the first one's process folds into one application.
        (p0, _), (p1, w1) = self.wins[0], self.wins[1]
        self.d.run(["xprop", "-id", str(w1), "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID", str(p0.pid)])
        try:
            pids = [a["pid"] for a in seam_probe(self.d.env, "apps")]
            self.assertEqual(pids, [p0.pid, self.wins[2][0].pid])
        finally:
            self.d.run(["xprop", "-id", str(w1), "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID", str(p1.pid)])

    def test_mouse_location_has_top_left_origin(self):
        for x, y in ((0, 0), (100, 200), (1279, 719)):
            with self.subTest(x=x, y=y):
                self.d.run(["xdotool", "mousemove", "--sync", str(x), str(y)])
                self.assertEqual(seam_probe(self.d.env, "mouse"), {"x": x, "y": y})

    def test_display_sleep_prevention_holds_one_id(self):
        p = subprocess.Popen([SEAM_PROBE, "nosleep"], env=self.d.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True)
        first, second = json.loads(p.stdout.readline())
        p.stdin.close()
        self.assertEqual(p.wait(timeout=10), 0)
        self.assertNotEqual(first, 0)
        self.assertEqual(first, second)

    def test_open_url_starts_xdg_open_without_shell(self):
        bin_dir = os.path.join(self.d.tmp, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        record = os.path.join(self.d.tmp, "opened")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$$" "$#" "$@" > %s.tmp\nmv %s.tmp %s\nexec sleep 10\n'
                    % (record, record, record))
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        env = self.d.env
        env["PATH"] = bin_dir + os.pathsep + env["PATH"]
        url = "http://127.0.0.1:9/a b;touch %s/shell-ran" % self.d.tmp
        started = time.monotonic()
        self.assertTrue(seam_probe(env, "openurl", url))
        self.assertLess(time.monotonic() - started, 5, "openURL waited for the opener")
        deadline = time.monotonic() + 5
        while not os.path.exists(record) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(record) as f:
            opener_pid, *args = f.read().splitlines()
        os.kill(int(opener_pid), signal.SIGTERM)
        self.assertEqual(args, ["1", url])
        self.assertFalse(os.path.exists(os.path.join(self.d.tmp, "shell-ran")))

    def test_open_url_without_opener(self):
        env = self.d.env
        env["PATH"] = os.path.join(self.d.tmp, "empty")
        self.assertFalse(seam_probe(env, "openurl", "http://127.0.0.1:9/"))


class SystemTest(unittest.TestCase):
    def test_home_and_parent(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env["HOME"] = "/tmp/lumaric-home-probe"
        self.assertEqual(seam_probe(env, "home"), "/tmp/lumaric-home-probe")
        env.pop("HOME")
        self.assertEqual(seam_probe(env, "home"), pwd.getpwuid(os.getuid()).pw_dir)
        self.assertEqual(seam_probe(env, "parent"), os.getpid())


if __name__ == "__main__":
    unittest.main(warnings="ignore")
