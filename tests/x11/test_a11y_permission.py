"""The accessibility permission on X11: the AT-SPI bus answers on the session
bus and org.a11y.Status IsEnabled is on; prompt-perms turns it on. Each case
runs a private session bus (whose AT-SPI bus launcher is started on demand)
with a throw-away HOME and config folder, since turning accessibility on is
stored as the desktop setting toolkit-accessibility. With the permission,
open-submit opens a URL in its registered application and presses Return
there."""
import json
import os
import signal
import subprocess
import unittest

from desktop import HELPER, SchemeHandler, VirtualDesktop, wait_until

A11Y_PROPERTY = ["--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus"]

# A session bus that knows no services, so nothing answers for org.a11y.Bus.
BARE_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def helper(env, *args):
    # The time-out only guards against a hang: every bus call gives up long before.
    r = subprocess.run([HELPER, *args], env=env, capture_output=True, timeout=10)
    if r.returncode != 0:
        raise AssertionError("%s: status %d, %s" % (args, r.returncode, r.stderr))
    return json.loads(r.stdout)


def session_env(d):
    """The desktop's environment with a throw-away config and runtime folder
    (HOME is already the desktop's own folder)."""
    env = d.env
    env.update({"XDG_CONFIG_HOME": os.path.join(d.tmp, "config"), "XDG_RUNTIME_DIR": d.tmp})
    return env


def bus_daemons_on(display, own):
    """Pids of dbus-daemon and dbus-launch processes, other than `own`, whose
    environment names `display`: a bus some program autolaunched."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in own:
            continue
        try:
            with open("/proc/%s/comm" % entry) as f:
                comm = f.read().strip()
            if comm not in ("dbus-daemon", "dbus-launch"):
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if ("DISPLAY=" + display).encode() in environ:
            found.append(int(entry))
    return found


class PermissionTest(unittest.TestCase):
    def setUp(self):
        self.d = VirtualDesktop(wm=False).__enter__()
        self.addCleanup(self.d.close)

    def set_enabled(self, env, value):
        subprocess.run(["gdbus", "call", "--session", *A11Y_PROPERTY, "--method",
                        "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                        "<%s>" % ("true" if value else "false")], env=env, check=True, capture_output=True,
                       timeout=10)

    def test_prompt_turns_accessibility_on_and_each_check_reads_it_again(self):
        env = session_env(self.d)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.d.session_bus(env)
        self.assertEqual(helper(env, "perms"), {"screen": True, "ax": False, "locked": False})
        self.assertEqual(helper(env, "prompt-perms"), {"screen": True, "ax": True})
        self.assertEqual(helper(env, "perms"), {"screen": True, "ax": True, "locked": False})
        # Stored in the throw-away config, nowhere else.
        self.assertTrue(os.path.exists(os.path.join(self.d.tmp, "config", "dconf", "user")))
        # Asked again when already on: stays on.
        self.assertEqual(helper(env, "prompt-perms"), {"screen": True, "ax": True})
        # Turned off by someone else: the next check sees it.
        self.set_enabled(env, False)
        self.assertEqual(helper(env, "perms")["ax"], False)
        self.assertEqual(helper(env, "prompt-perms")["ax"], True)

    def test_untrusted_without_an_accessibility_bus(self):
        bare = os.path.join(self.d.tmp, "bare-bus.conf")
        with open(bare, "w") as f:
            f.write(BARE_BUS_CONFIG.format(dir=self.d.tmp))
        # (case, changes to the environment: None removes the variable)
        cases = [
            ("address of no socket", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.d.tmp, "none")}),
            ("no address and no per-user bus", {"DBUS_SESSION_BUS_ADDRESS": None}),
            ("a bus without the AT-SPI bus launcher",
             {"DBUS_SESSION_BUS_ADDRESS": self.d.session_bus(session_env(self.d), config=bare)}),
        ]
        own = {p.pid for p in self.d.procs}
        for case, changes in cases:
            with self.subTest(case):
                env = session_env(self.d)
                for name, value in changes.items():
                    if value is None:
                        env.pop(name, None)
                    else:
                        env[name] = value
                self.assertEqual(helper(env, "perms")["ax"], False)
                self.assertEqual(helper(env, "prompt-perms")["ax"], False)
                autolaunched = bus_daemons_on(self.d.display, own)
                for pid in autolaunched:
                    os.kill(pid, signal.SIGTERM)
                self.assertEqual(autolaunched, [], "a session bus was autolaunched")


class OpenSubmitTest(unittest.TestCase):
    def test_open_submit_presses_return_in_the_opened_application(self):
        with VirtualDesktop() as d:
            env = session_env(d)
            env["DBUS_SESSION_BUS_ADDRESS"] = d.session_bus(env)
            self.assertEqual(helper(env, "prompt-perms")["ax"], True)
            handler = SchemeHandler(d, env, keys=True)
            try:
                r = subprocess.run([HELPER, "open-submit", "lumarictest:x", SchemeHandler.BUNDLE_ID, "0.5"],
                                   env=handler.env, capture_output=True, timeout=30)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(json.loads(r.stdout), {"front": SchemeHandler.BUNDLE_ID, "ok": True})
                with open(handler.record) as f:
                    self.assertEqual(f.read(), "lumarictest:x\n")
                # The window id, then Return (keysym ff0d) pressed in it.
                self.assertTrue(wait_until(lambda: "key ff0d" in handler.output()[1:], 5), handler.output())
            finally:
                handler.close()


if __name__ == "__main__":
    unittest.main(warnings="ignore")
