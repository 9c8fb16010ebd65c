"""The lock state comes from the desktop's screen saver on the session bus."""
import json
import os
import subprocess
import unittest

from desktop import HELPER, VirtualDesktop, build_path

FAKE = build_path("tests", "x11", "fake-screensaver")
FREEDESKTOP = ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver")
GNOME = ("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver")


class LockStateTest(unittest.TestCase):
    # (case, screen savers on the bus as (service, active), expected "locked")
    CASES = [
        ("freedesktop active", [(FREEDESKTOP, True)], True),
        ("freedesktop inactive", [(FREEDESKTOP, False)], False),
        ("gnome active", [(GNOME, True)], True),
        ("freedesktop answers first", [(FREEDESKTOP, False), (GNOME, True)], False),
        ("no screen saver", [], False),
    ]

    def test_lock_state(self):
        with VirtualDesktop(wm=False) as d:
            for case, savers, locked in self.CASES:
                with self.subTest(case=case):
                    bus = d.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                  stdout=subprocess.PIPE, text=True)
                    env = d.env
                    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
                    fakes = []
                    for (name, path), active in savers:
                        fake = subprocess.Popen([FAKE, name, path, "true" if active else "false"], env=env,
                                                stdout=subprocess.PIPE, text=True)
                        d.procs.append(fake)
                        self.assertEqual(fake.stdout.readline().strip(), "ready")
                        fakes.append(fake)
                    for args, expected in ((["perms"], {"screen": True, "ax": False, "locked": locked}),
                                           (["wake"], {"displays": 1, "locked": locked})):
                        r = subprocess.run([HELPER, *args], env=env, capture_output=True, timeout=30)
                        self.assertEqual(r.returncode, 0)
                        self.assertEqual(json.loads(r.stdout), expected, args)
                    for p in fakes + [bus]:
                        p.terminate()
                        p.wait(timeout=5)


if __name__ == "__main__":
    unittest.main(warnings="ignore")
