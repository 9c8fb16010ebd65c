"""The x11 accessibility backend on a real desktop: Xvfb, openbox, a private
D-Bus session bus with the AT-SPI bus, a throw-away HOME, and a GTK 3 fixture
window, driven through ax-probe (one seam call a line)."""
import json
import os
import signal
import subprocess
import unittest

from desktop import VirtualDesktop, build_path, wait_until

AX_PROBE = build_path("tests", "x11", "ax-probe")
GTK_FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ax_fixture_gtk.py")
CANNOT_COMPLETE = -25204
UNSUPPORTED = -25205


class Probe:
    """One ax-probe process for the application `pid`."""

    def __init__(self, env, pid):
        self.p = subprocess.Popen([AX_PROBE, str(pid)], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)

    def __call__(self, **cmd):
        self.p.stdin.write(json.dumps(cmd) + "\n")
        self.p.stdin.flush()
        line = self.p.stdout.readline()
        if not line:
            raise AssertionError("ax-probe ended at %s" % cmd)
        return json.loads(line)

    def get(self, path, attr):
        return self(op="get", path=path, attr=attr)

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=20)
        self.p.stdout.close()


class GtkAccessibilityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = VirtualDesktop().__enter__()
        env = cls.d.env
        env.update({"XDG_CONFIG_HOME": os.path.join(cls.d.tmp, "config"), "XDG_RUNTIME_DIR": cls.d.tmp})
        env["DBUS_SESSION_BUS_ADDRESS"] = cls.d.session_bus(env)
        cls.env = env
        cls.app = subprocess.Popen(["/usr/bin/python3", GTK_FIXTURE], env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
        cls.d.procs.append(cls.app)
        if cls.app.stdout.readline().strip() != "ready":
            raise RuntimeError("GTK fixture did not start")
        cls.window = int(cls.d.run(["xdotool", "search", "--name", "^ax-fixture$"]).stdout.split()[0])
        cls.probe = Probe(env, cls.app.pid)
        # The tree is registered shortly after the window shows.
        if not wait_until(lambda: cls.probe.get([], "AXRole")["value"] == "AXApplication", 20):
            raise RuntimeError("the fixture's tree did not appear")

    @classmethod
    def tearDownClass(cls):
        cls.probe.close()
        cls.app.stdin.close()
        cls.d.close()

    def find(self, **want):
        path = self.probe(op="find", **want)["path"]
        self.assertIsNotNone(path, want)
        return path

    def frame(self, path):
        p = self.probe.get(path, "AXPosition")["value"]["point"]
        s = self.probe.get(path, "AXSize")["value"]["size"]
        return p + s

    def test_application_element_and_its_window(self):
        probe = self.probe
        self.assertEqual(probe.get([], "AXTitle"), {"err": 0, "value": "ax_fixture_gtk.py"})
        windows = probe.get([], "AXWindows")["value"]
        self.assertEqual([w["element"]["role"] for w in windows], ["AXWindow"])
        self.assertEqual(windows[0]["element"]["title"], "ax-fixture")
        self.assertEqual(probe(op="window", path=[0]), {"number": self.window})
        for attr in ("AXFocusedWindow", "AXMainWindow"):
            self.assertEqual(probe.get([], attr)["value"]["element"]["title"], "ax-fixture", attr)
        # The window's parent is the application again.
        self.assertEqual(probe.get([0], "AXParent")["value"]["element"]["role"], "AXApplication")

    def test_roles_and_attribute_types(self):
        probe = self.probe
        # (what, role, subrole, attribute, expected value)
        cases = [
            ("entry", "AXTextField", "", "AXValue", "plain"),
            ("password", "AXTextField", "AXSecureTextField", "AXNumberOfCharacters", 6),
            ("text view", "AXTextArea", "", "AXValue", "one\ntwo"),
            ("button", "AXButton", "", "AXTitle", "Go"),
        ]
        for what, role, subrole, attr, value in cases:
            with self.subTest(what):
                want = {"role": role, "subrole": subrole} if subrole else {"role": role}
                if what == "entry":
                    want["subrole"] = ""
                path = self.find(**want)
                self.assertEqual(probe.get(path, attr), {"err": 0, "value": value})
                self.assertIs(type(probe.get(path, "AXEnabled")["value"]), bool)
                self.assertIs(type(probe.get(path, "AXRoleDescription")["value"]), str)
                names = probe(op="names", path=path)["names"]
                self.assertIn("AXRole", names)
                self.assertNotIn("AXWindows", names)
        area = self.find(role="AXTextArea")
        self.assertIn("range", probe.get(area, "AXSelectedTextRange")["value"])
        self.assertIs(type(probe.get(area, "AXInsertionPointLineNumber")["value"]), int)
        # What an element does not have is unsupported, not empty.
        button = self.find(role="AXButton")
        self.assertEqual(probe.get(button, "AXNumberOfCharacters")["err"], UNSUPPORTED)
        self.assertEqual(probe.get(button, "AXNoSuchThing")["err"], UNSUPPORTED)

    def test_positions_lie_in_the_window_frame_and_the_point_finds_the_element(self):
        wx, wy, ww, wh = self.frame([0])
        geometry = self.d.run(["xdotool", "getwindowgeometry", "--shell", str(self.window)]).stdout
        self.assertIn("WIDTH=", geometry)
        tree = self.probe(op="tree", depth=6)["tree"]

        def walk(node, depth=0):
            yield node
            for k in node.get("kids", []):
                yield from walk(k, depth + 1)

        nodes = [n for n in walk(tree) if n["frame"] and n["role"] != "AXApplication"]
        self.assertGreaterEqual(len(nodes), 5)
        for n in nodes:
            x, y, w, h = n["frame"]
            with self.subTest(n["role"]):
                self.assertTrue(wx <= x and wy <= y and x + w <= wx + ww and y + h <= wy + wh, (n, [wx, wy, ww, wh]))
        for role in ("AXButton", "AXTextArea"):
            x, y, w, h = self.frame(self.find(role=role))
            hit = self.probe(op="at", x=x + w / 2, y=y + h / 2)
            self.assertEqual(hit["role"], role)
        self.assertEqual(self.probe(op="at", x=wx + ww + 50, y=wy + wh + 50), {"none": True})

    def test_focus_set_and_read_back_and_press(self):
        probe = self.probe
        password = self.find(role="AXTextField", subrole="AXSecureTextField")
        self.assertEqual(probe(op="settable", path=password, attr="AXFocused"), {"settable": True})
        self.assertEqual(probe(op="set", path=password, attr="AXFocused", value=True), {"err": 0})
        self.assertTrue(wait_until(lambda: probe.get(password, "AXFocused")["value"] is True, 5))
        focused = probe.get([], "AXFocusedUIElement")["value"]["element"]
        self.assertEqual(focused["subrole"], "AXSecureTextField")
        self.assertEqual(probe(op="focus")["subrole"], "AXSecureTextField")
        entry = self.find(role="AXTextField", subrole="")
        self.assertEqual(probe(op="set", path=entry, attr="AXValue", value="typed"), {"err": 0})
        self.assertEqual(probe.get(entry, "AXValue")["value"], "typed")
        probe(op="set", path=entry, attr="AXValue", value="plain")
        button = self.find(role="AXButton")
        self.assertEqual(probe(op="action", path=button, action="AXPress"), {"err": 0})
        self.assertEqual(self.app.stdout.readline().strip(), "pressed")
        self.assertEqual(probe(op="action", path=button, action="AXNoSuchAction")["err"], -25206)

    def test_a_process_without_a_tree_cannot_complete(self):
        nobody = Probe(self.env, 999999)
        try:
            self.assertEqual(nobody.get([], "AXRole"), {"err": CANNOT_COMPLETE, "value": None})
            self.assertEqual(nobody(op="names", path=[]), {"names": None})
            self.assertEqual(nobody(op="at", x=200, y=200), {"none": True})
        finally:
            nobody.close()


class StoppedApplicationTest(unittest.TestCase):
    def test_a_stopped_application_fails_each_call_and_answers_again_once_resumed(self):
        with VirtualDesktop() as d:
            env = d.env
            env.update({"XDG_CONFIG_HOME": os.path.join(d.tmp, "config"), "XDG_RUNTIME_DIR": d.tmp})
            env["DBUS_SESSION_BUS_ADDRESS"] = d.session_bus(env)
            app = subprocess.Popen(["/usr/bin/python3", GTK_FIXTURE], env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
            d.procs.append(app)
            self.assertEqual(app.stdout.readline().strip(), "ready")
            probe = Probe(env, app.pid)
            try:
                self.assertTrue(wait_until(lambda: probe.get([0], "AXRole")["value"] == "AXWindow", 20))
                button = probe(op="find", role="AXButton")["path"]
                os.kill(app.pid, signal.SIGSTOP)
                try:
                    # Every call ends, with the failure, while the application sleeps.
                    for attr in ("AXTitle", "AXPosition", "AXChildren", "AXFocusedUIElement"):
                        self.assertEqual(probe.get(button, attr)["err"], CANNOT_COMPLETE, attr)
                    self.assertEqual(probe(op="action", path=button, action="AXPress")["err"], CANNOT_COMPLETE)
                finally:
                    os.kill(app.pid, signal.SIGCONT)
                self.assertTrue(wait_until(lambda: probe.get(button, "AXTitle")["value"] == "Go", 20))
            finally:
                probe.close()
                app.stdin.close()


if __name__ == "__main__":
    unittest.main(warnings="ignore")
