"""`perms`, `wake`, and the helper without a usable X display."""
import json
import os
import subprocess
import unittest

from desktop import HELPER, VirtualDesktop


def run_helper(env, *args):
    r = subprocess.run([HELPER, *args], env=env, capture_output=True, timeout=30)
    return r.returncode, r.stdout.decode()


class UtilityOnXvfbTest(unittest.TestCase):
    def test_answers(self):
        with VirtualDesktop() as d:
            env = d.env
            # No session bus: nobody can say the screen is locked.
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            env["XDG_RUNTIME_DIR"] = d.tmp
            for args, expected in ((["perms"], {"screen": True, "ax": False, "locked": False}),
                                   (["prompt-perms"], {"screen": True, "ax": False}),
                                   (["wake"], {"displays": 1, "locked": False})):
                with self.subTest(args=args):
                    status, out = run_helper(env, *args)
                    self.assertEqual(status, 0)
                    self.assertEqual(json.loads(out), expected)


class NoDisplayTest(unittest.TestCase):
    """No DISPLAY, an empty one, and one whose server is not there: empty answers, no crash."""

    def test_without_display(self):
        base = dict(os.environ)
        base.pop("DBUS_SESSION_BUS_ADDRESS", None)
        base.pop("XDG_RUNTIME_DIR", None)
        for label, display in (("unset", None), ("empty", ""), ("dead", ":987")):
            env = dict(base)
            env.pop("DISPLAY", None)
            if display is not None:
                env["DISPLAY"] = display
            for args, expected in ((["windows"], []), (["windows", "all"], []), (["displays"], []),
                                   (["perms"], {"screen": False, "ax": False, "locked": False}),
                                   (["wake"], {"displays": 0, "locked": False})):
                if args == ["wake"] and label != "unset":
                    continue  # waits about 3.3 s for displays; once is enough
                with self.subTest(display=label, args=args):
                    status, out = run_helper(env, *args)
                    self.assertEqual(status, 0)
                    self.assertEqual(json.loads(out), expected)


if __name__ == "__main__":
    unittest.main(warnings="ignore")
