"""The x11 accessibility backend on a real desktop: Xvfb, openbox and an
accessibility session (tests/support/a11y.py), with the GTK 3 and Qt 6
fixture windows and a Chromium page, driven through ax-probe (one seam call a
line)."""
import json
import os
import signal
import subprocess
import unittest

from a11y import a11y_desktop
from chromium import start_chromium
from desktop import build_path, wait_until

AX_PROBE = build_path("tests", "x11", "ax-probe")
SUCCESS = "Success"
CANNOT_COMPLETE = "CannotComplete"
UNSUPPORTED = "AttributeUnsupported"
ACTION_UNSUPPORTED = "ActionUnsupported"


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

    def find(self, **want):
        return self(op="find", **want)["path"]

    def frame(self, path):
        p = self.get(path, "AXPosition")["value"]["point"]
        s = self.get(path, "AXSize")["value"]["size"]
        return p + s

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=30)
        self.p.stdout.close()


def walk(node):
    yield node
    for k in node.get("kids", []):
        yield from walk(k)


class ToolkitCases:
    """The same cases on each toolkit's fixture window (subclasses set KIND)."""
    KIND = None

    @classmethod
    def setUpClass(cls):
        cls.ctx = a11y_desktop()
        cls.s = cls.ctx.__enter__()
        try:
            cls.app = cls.s.start_fixture(cls.KIND)
            cls.probe = Probe(cls.s.env, cls.app.pid)
        except BaseException:
            cls.ctx.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.probe.close()
        cls.ctx.__exit__(None, None, None)

    def find(self, **want):
        path = self.probe.find(**want)
        self.assertIsNotNone(path, want)
        return path

    def test_application_element_and_its_window(self):
        probe = self.probe
        self.assertEqual(probe.get([], "AXRole"), {"err": SUCCESS, "value": "AXApplication"})
        windows = probe.get([], "AXWindows")["value"]
        self.assertEqual([w["element"]["role"] for w in windows], ["AXWindow"])
        self.assertEqual(probe(op="window", path=[0]), {"number": self.app.window})
        for attr in ("AXFocusedWindow", "AXMainWindow"):
            self.assertEqual(probe.get([], attr)["value"]["element"]["title"], windows[0]["element"]["title"])
        self.assertEqual(probe.get([0], "AXParent")["value"]["element"]["role"], "AXApplication")
        # The window's frame is the window manager's, as the window list has it.
        geometry = self.s.desktop.run(["xdotool", "getwindowgeometry", "--shell", str(self.app.window)]).stdout
        width = int([l for l in geometry.split() if l.startswith("WIDTH=")][0][6:])
        x, y, w, h = probe.frame([0])
        self.assertGreaterEqual(w, width)

    def test_roles_and_attribute_types(self):
        probe = self.probe
        # (role, subrole, title, attribute, its JSON type)
        cases = [
            ("AXTextField", "", "Name", "AXNumberOfCharacters", int),
            ("AXTextField", "AXSecureTextField", "Password", "AXNumberOfCharacters", int),
            ("AXTextArea", "", "Message", "AXValue", str),
            ("AXButton", "", "Sign in", "AXEnabled", bool),
            ("AXList", "", "Folders", "AXChildren", list),
            ("AXMenuBar", "", "", "AXChildren", list),
        ]
        for role, subrole, title, attr, kind in cases:
            with self.subTest(role=role, title=title):
                want = {"role": role, "subrole": subrole}
                if title:
                    want["title"] = title
                path = self.find(**want)
                got = probe.get(path, attr)
                self.assertEqual(got["err"], SUCCESS, got)
                self.assertIs(type(got["value"]), kind)
                self.assertIs(type(probe.get(path, "AXRoleDescription")["value"]), str)
                names = probe(op="names", path=path)["names"]
                self.assertIn("AXRole", names)
                self.assertNotIn("AXWindows", names)
        self.assertIsNotNone(probe.find(role="AXWebArea", title="Browser"))
        area = self.find(role="AXTextArea", title="Message")
        self.assertIn("range", probe.get(area, "AXSelectedTextRange")["value"])
        self.assertIs(type(probe.get(area, "AXInsertionPointLineNumber")["value"]), int)
        button = self.find(role="AXButton", title="Sign in")
        self.assertEqual(probe.get(button, "AXNumberOfCharacters")["err"], UNSUPPORTED)
        self.assertEqual(probe.get(button, "AXNoSuchThing")["err"], UNSUPPORTED)
        self.assertEqual(probe.get([], "AXMenuBar")["value"]["element"]["role"], "AXMenuBar")

    def test_menu_shortcuts(self):
        probe = self.probe
        # (item, attribute, value): Control is Command, so "<Control><Shift>s" is mask 1.
        cases = [
            ("Save As", "AXMenuItemCmdChar", "S"), ("Save As", "AXMenuItemCmdModifiers", 1),
            ("New", "AXMenuItemCmdModifiers", 0), ("Reload", "AXMenuItemCmdVirtualKey", 96),
            ("Reload", "AXMenuItemCmdModifiers", 8), ("Full Screen", "AXMenuItemCmdVirtualKey", 36),
            ("Full Screen", "AXMenuItemCmdModifiers", 10),
        ]
        for title, attr, value in cases:
            with self.subTest(title=title, attr=attr):
                path = self.find(role="AXMenuItem", title=title)
                self.assertEqual(probe.get(path, attr), {"err": SUCCESS, "value": value})
        preferences = self.find(role="AXMenuItem", title="Preferences")
        self.assertNotEqual(probe.get(preferences, "AXMenuItemCmdChar")["err"], SUCCESS)
        self.assertIsNotNone(probe.find(role="AXMenuBarItem", title="File"))

    def test_positions_lie_in_the_window_frame_and_the_point_finds_the_element(self):
        wx, wy, ww, wh = self.probe.frame([0])
        tree = self.probe(op="tree", depth=7)["tree"]
        # The controls (not closed menus, nor scrolled content, which may
        # lie outside the window).
        controls = {"AXButton", "AXTextField", "AXTextArea", "AXList", "AXMenuBar", "AXMenuBarItem", "AXScrollArea"}
        nodes = [n for n in walk(tree) if n["role"] in controls]
        self.assertGreaterEqual(len(nodes), 10)
        for n in nodes:
            x, y, w, h = n["frame"]
            with self.subTest(role=n["role"], title=n["title"]):
                self.assertTrue(wx <= x and wy <= y and x + w <= wx + ww and y + h <= wy + wh, (n, [wx, wy, ww, wh]))
        for role, title in (("AXButton", "Sign in"), ("AXTextField", "Name")):
            x, y, w, h = self.probe.frame(self.find(role=role, title=title))
            hit = self.probe(op="at", x=x + w / 2, y=y + h / 2)
            self.assertEqual((hit["role"], hit["title"]), (role, title))
        self.assertEqual(self.probe(op="at", x=wx + ww + 50, y=wy + wh + 30), {"none": True})

    def test_focus_set_read_back_and_press(self):
        probe = self.probe
        password = self.find(role="AXTextField", subrole="AXSecureTextField")
        self.assertEqual(probe(op="settable", path=password, attr="AXFocused"), {"settable": True})
        self.assertEqual(probe(op="set", path=password, attr="AXFocused", value=True), {"err": SUCCESS})
        self.assertTrue(wait_until(lambda: probe.get(password, "AXFocused")["value"] is True, 10))
        self.assertTrue(self.app.wait_event(lambda e: e.get("event") == "focus" and e.get("widget") == "password"))
        self.assertEqual(probe.get([], "AXFocusedUIElement")["value"]["element"]["subrole"], "AXSecureTextField")
        self.assertEqual(probe(op="focus")["subrole"], "AXSecureTextField")
        entry = self.find(role="AXTextField", title="Name", subrole="")
        self.assertEqual(probe(op="set", path=entry, attr="AXValue", value="typed"), {"err": SUCCESS})
        self.assertTrue(self.app.wait_event(lambda e: e.get("widget") == "entry" and e.get("text") == "typed"))
        self.assertEqual(probe.get(entry, "AXValue")["value"], "typed")
        button = self.find(role="AXButton", title="Sign in")
        self.assertEqual(probe(op="action", path=button, action="AXPress"), {"err": SUCCESS})
        self.assertTrue(self.app.wait_event(lambda e: e.get("event") == "clicked" and e.get("widget") == "button"))
        self.assertEqual(probe(op="action", path=button, action="AXNoSuchAction")["err"], ACTION_UNSUPPORTED)

    def test_a_process_without_a_tree_cannot_complete(self):
        nobody = Probe(self.s.env, 999999)
        try:
            self.assertEqual(nobody.get([], "AXRole"), {"err": CANNOT_COMPLETE, "value": None})
            self.assertEqual(nobody(op="names", path=[]), {"names": None})
            self.assertEqual(nobody(op="at", x=200, y=200), {"none": True})
            self.assertEqual(nobody(op="window", path=[]), {"number": None})
        finally:
            nobody.close()

    def test_zz_a_stopped_application_fails_each_call_and_answers_again_once_resumed(self):
        # Runs last in its class: the application sleeps for a while.
        probe = self.probe
        button = self.find(role="AXButton", title="Sign in")
        field = self.find(role="AXTextField", title="Name")
        os.kill(self.app.pid, signal.SIGSTOP)
        try:
            # What libatspi keeps from the application's cache (names, roles)
            # may still answer; whatever asks the application fails.
            for path, attr in ((button, "AXPosition"), (field, "AXNumberOfCharacters"), (field, "AXValue"),
                               ([], "AXFocusedUIElement")):
                self.assertEqual(probe.get(path, attr)["err"], CANNOT_COMPLETE, attr)
            self.assertEqual(probe(op="action", path=button, action="AXPress")["err"], CANNOT_COMPLETE)
            self.assertEqual(probe(op="at", x=300, y=300), {"none": True})
        finally:
            os.kill(self.app.pid, signal.SIGCONT)
        self.assertTrue(wait_until(lambda: probe.get(button, "AXTitle")["value"] == "Sign in", 30))


class GtkAccessibilityTest(ToolkitCases, unittest.TestCase):
    KIND = "gtk"


class QtAccessibilityTest(ToolkitCases, unittest.TestCase):
    KIND = "qt"


class ChromiumAccessibilityTest(unittest.TestCase):
    def test_the_page_is_a_web_area_with_its_landmarks_and_fields(self):
        with a11y_desktop() as s:
            browser = start_chromium(s)
            probe = Probe(s.env, browser.pid)
            try:
                self.assertTrue(wait_until(lambda: probe.find(role="AXWebArea", title="Lumaric web fixture"), 60))
                # (role, subrole, title)
                for want in (("AXGroup", "AXLandmarkNavigation", "Sidebar"), ("AXTextField", "", "Search"),
                             ("AXTextArea", "", "Message"), ("AXButton", "", "Go")):
                    with self.subTest(want):
                        path = probe.find(role=want[0], subrole=want[1], title=want[2])
                        self.assertIsNotNone(path)
                field = probe.find(role="AXTextField", title="Search")
                # A web page's field has its editable ancestor (itself here).
                self.assertEqual(probe.get(field, "AXEditableAncestor")["value"]["element"]["title"], "Search")
                self.assertEqual(probe(op="window", path=[0]), {"number": browser.window})
                main = probe.find(role="AXGroup", subrole="AXLandmarkMain")
                self.assertEqual(probe.get(main, "AXDOMClassList"),
                                 {"err": SUCCESS, "value": ["article", "main-content"]})
            finally:
                probe.close()


if __name__ == "__main__":
    unittest.main(warnings="ignore")
