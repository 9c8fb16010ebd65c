"""Menus, focus and front reports and application icons on a real desktop:
Xvfb, openbox, a private D-Bus session with the AT-SPI bus, the GTK 3 and
Qt 6 fixture applications, and a second application with an installed
desktop entry."""
import json
import os
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from a11y import a11y_desktop
from app_entry import FRONT_APP_ID, FRONT_APP_NAME, install_app_entry
from desktop import HELPER, build_path, wait_until

AX_PROBE = build_path("tests", "x11", "ax-probe")


def find_frame(env, pid, **want):
    """The global frame [x, y, w, h] of the fixture's element with these role/title."""
    p = subprocess.Popen([AX_PROBE, str(pid)], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        def ask(cmd):
            p.stdin.write(json.dumps(cmd) + "\n")
            p.stdin.flush()
            return json.loads(p.stdout.readline())
        path = ask(dict(op="find", **want))["path"]
        if path is None:
            raise AssertionError("no element %s" % want)
        pos = ask(dict(op="get", path=path, attr="AXPosition"))["value"]["point"]
        size = ask(dict(op="get", path=path, attr="AXSize"))["value"]["size"]
        return pos + size
    finally:
        p.stdin.close()
        p.wait(timeout=20)
        p.stdout.close()


class Stream:
    """A helper session whose standard error lines are collected."""

    def __init__(self, env, *args):
        self.p = subprocess.Popen([HELPER, *args], env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
        self.lines = []
        self.reader = threading.Thread(target=lambda: self.lines.extend(
            l.decode(errors="replace").rstrip("\n") for l in self.p.stderr), daemon=True)
        self.reader.start()

    def send(self, cmd):
        self.p.stdin.write((json.dumps(cmd) + "\n").encode())
        self.p.stdin.flush()

    def events(self, tag):
        return [json.loads(l[len(tag) + 1:]) for l in list(self.lines) if l.startswith(tag + " ")]

    def wait_event(self, tag, pred, timeout=30):
        found = []
        wait_until(lambda: found.extend(e for e in self.events(tag) if pred(e)) or found, timeout)
        return found[0] if found else None

    def close(self):
        self.p.stdin.close()
        try:
            self.p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        self.reader.join(timeout=5)
        self.p.stderr.close()


def center(frame):
    return frame[0] + frame[2] / 2, frame[1] + frame[3] / 2


class FocusAndMenus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ctx = a11y_desktop(size="1280x800")
        cls.s = cls.ctx.__enter__()
        try:
            cls.tmp = tempfile.mkdtemp(dir=cls.s.tmp)
            cls.env = install_app_entry(cls.tmp, env=cls.s.env)
            cls.s.env.update(cls.env)
            cls.gtk = cls.s.start_fixture("gtk", "--layout", "full", "--pos", "0,0", "--size", "900x600")
            cls.qt = cls.s.start_fixture("qt", "--layout", "full", "--pos", "300,150", "--size", "900x600")
        except BaseException:
            cls.ctx.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.ctx.__exit__(None, None, None)

    def helper(self, *args):
        return subprocess.run([HELPER, *args], env=self.env, capture_output=True, timeout=60)

    def window_frame(self, window):
        windows = json.loads(self.helper("windows").stdout)
        return next([w["x"], w["y"], w["w"], w["h"]] for w in windows if w["id"] == window)

    def test_menus_of_gtk_and_qt(self):
        for app in (self.gtk, self.qt):
            with self.subTest(toolkit=app.ready.get("toolkit")):
                r = self.helper("menus", str(app.pid))
                self.assertEqual(r.returncode, 0)
                entries = json.loads(r.stdout)
                by_title = {e["title"]: e for e in entries}
                self.assertEqual(by_title["New"], {"menu": "File", "title": "New", "key": "N", "mods": 0})
                self.assertEqual(by_title["Save As"], {"menu": "File", "title": "Save As", "key": "S", "mods": 1})
                self.assertEqual(by_title["Find"]["menu"], "Edit")
                # A first-level submenu reports its top-level menu.
                self.assertEqual(by_title["PDF"]["menu"], "File")
                self.assertNotIn("Preferences", by_title)  # no shortcut
                # F5 has no character: a virtual key, without the Command bit.
                self.assertIsInstance(by_title["Reload"].get("vk"), int)
                self.assertNotIn("key", by_title["Reload"])
                self.assertTrue(by_title["Reload"]["mods"] & 8)
                for e in entries:
                    self.assertEqual(set(e) - {"key", "vk"}, {"menu", "title", "mods"})
                # The same application by its app id.
                by_id = self.helper("menus", app.ready["wmClass"])
                self.assertEqual(json.loads(by_id.stdout), entries)
        self.assertEqual(json.loads(self.helper("menus", "0").stdout), {"error": "no menu bar"})
        self.assertEqual(json.loads(self.helper("menus", "999999").stdout), {"error": "no menu bar"})

    def second_level_titles(self, app):
        entries = json.loads(self.helper("menus", str(app.pid)).stdout)
        return [e["title"] for e in entries if e["title"] in ("PDF", "Raw")]

    def test_qt_second_level_submenus_are_not_walked(self):
        self.assertEqual(self.second_level_titles(self.qt), ["PDF"])

    # GTK's tree has no pop-up level between a submenu item and its items;
    # the backend adds it, so the depth limit falls where it does on Qt.
    def test_gtk_second_level_submenus_are_not_walked(self):
        self.assertEqual(self.second_level_titles(self.gtk), ["PDF"])

    def click(self, x, y):
        self.s.desktop.run(["xdotool", "mousemove", str(int(x)), str(int(y)), "click", "1"])

    def focus_gtk_widget(self, title, widget):
        self.gtk.send("raise")
        want = {"role": "AXTextField", "title": title}
        if widget == "password":
            want["subrole"] = "AXSecureTextField"
        frame = find_frame(self.env, self.gtk.pid, **want)
        mark = self.gtk.mark()
        ok = wait_until(lambda: self.click(*center(frame)) or self.gtk.wait_event(
            lambda e: e.get("event") == "focus" and e.get("widget") == widget, 2, since=mark), 20)
        self.assertTrue(ok, "the %s did not take the focus" % widget)
        return frame

    def test_focusinfo_in_both_modes(self):
        frame = self.focus_gtk_widget("Name", "entry")
        pid = str(self.gtk.pid)
        r = self.helper("focusinfo", pid)
        self.assertEqual(r.returncode, 0)
        self.assertTrue(r.stderr.decode().startswith("app focus: true, system focus: "), r.stderr)
        entries = json.loads(r.stdout)
        self.assertGreaterEqual(len(entries), 2)
        self.assertLessEqual(len(entries), 5)
        self.assertEqual(entries[0]["role"], "AXTextField")
        self.assertTrue(entries[0]["valueSet"])
        self.assertIn("AXRole", entries[0]["attrs"])
        for ancestor in entries[1:]:
            self.assertNotIn("AXRole", ancestor["attrs"])
        r = self.helper("focusinfo", pid, "enhanced")
        self.assertEqual((r.returncode, json.loads(r.stdout)[0]["role"]), (0, "AXTextField"))
        x, y = center(frame)
        r = self.helper("focusinfo", pid, "at", str(x), str(y))
        lines = json.loads(r.stdout)
        self.assertTrue(1 <= len(lines) <= 8, lines)
        self.assertTrue(lines[0].startswith("AXTextField "), lines)
        self.assertTrue(lines[0].endswith(" focused=true"), lines)
        # The password entry is a secure field.
        pw = self.focus_gtk_widget("Password", "password")
        lines = json.loads(self.helper("focusinfo", pid, "at", *map(str, center(pw))).stdout)
        self.assertTrue(lines[0].startswith("AXTextField AXSecureTextField "), lines)

    def test_focus_probe_after_taps_on_the_entry_and_the_button(self):
        for app in (self.gtk, self.qt):
            with self.subTest(toolkit=app.ready.get("toolkit")):
                self.probe_taps(app)

    def probe_taps(self, app):
        app.send("raise")
        entry = find_frame(self.env, app.pid, role="AXTextField", title="Name")
        button = find_frame(self.env, app.pid, role="AXButton", title="Sign in")
        stream = Stream(self.env, "stream", str(app.window))
        try:
            # The window as the session sees it once in front.
            self.assertTrue(wait_until(lambda: self.window_frame(app.window)[2] > 0, 10))
            win = self.window_frame(app.window)

            def tap(frame, probe):
                x, y = center(frame)
                stream.send({"type": "tap", "x": (x - win[0]) / win[2], "y": (y - win[1]) / win[3], "probe": probe})

            tap(entry, 1)
            got = stream.wait_event("@focus", lambda e: e["id"] == 1 and "prelim" not in e)
            self.assertIsNotNone(got, stream.lines)
            self.assertTrue(got["text"], got)
            self.assertFalse(got["secure"])
            want = [(entry[0] - win[0]) / win[2], (entry[1] - win[1]) / win[3], entry[2] / win[2], entry[3] / win[3]]
            for k, v in zip("xywh", want):
                self.assertAlmostEqual(got[k], v, delta=0.02, msg=k)
            tap(button, 2)
            final = stream.wait_event("@focus", lambda e: e["id"] == 2 and "prelim" not in e)
            self.assertEqual(final, {"id": 2, "text": False})
            self.assertIn({"id": 2, "text": False, "prelim": True}, stream.events("@focus"))
            self.assertTrue(app.wait_event(lambda e: e.get("event") == "clicked", 5))
        finally:
            stream.close()

    def test_front_when_another_application_comes_forward(self):
        stream = Stream(self.env, "display")
        front = None
        try:
            self.qt.send("raise")
            qt_line = stream.wait_event("@front", lambda e: e["name"] != "" and e["bundle"] != FRONT_APP_ID)
            self.assertIsNotNone(qt_line, stream.lines)
            front = self.s.start_fixture("front", env=self.env)
            front.send("raise")
            got = stream.wait_event("@front", lambda e: e["bundle"] == FRONT_APP_ID)
            self.assertEqual(got, {"bundle": FRONT_APP_ID, "name": FRONT_APP_NAME})
            raw = [l for l in stream.lines if l.startswith("@front ")]
            self.assertEqual(raw[-1], '@front {"bundle":"%s","name":"%s"}' % (FRONT_APP_ID, FRONT_APP_NAME))
            # Written once per change, not once a second.
            time.sleep(2.5)
            raw = [l for l in stream.lines if l.startswith("@front ")]
            self.assertTrue(all(a != b for a, b in zip(raw, raw[1:])), raw)
        finally:
            stream.close()
            if front:
                front.stop()

    def test_an_application_that_stops_answering_gets_the_empty_answers(self):
        app = self.s.start_fixture("gtk", "--layout", "list-pane", "--title", "Stopped", "--pos", "700,400",
                                   "--size", "500x350")
        try:
            self.assertIsInstance(json.loads(self.helper("menus", str(app.pid)).stdout), list)
            os.kill(app.pid, signal.SIGSTOP)
            menus = self.helper("menus", str(app.pid))
            self.assertEqual((menus.returncode, json.loads(menus.stdout)), (0, {"error": "no menu bar"}))
            focus = self.helper("focusinfo", str(app.pid))
            self.assertEqual((focus.returncode, json.loads(focus.stdout)), (0, []))
            point = self.helper("focusinfo", str(app.pid), "at", "710", "510")
            self.assertEqual(json.loads(point.stdout), [])
        finally:
            os.kill(app.pid, signal.SIGCONT)
            app.stop()

    def test_appicon_of_the_installed_entry(self):
        for size in (64, 32):
            with self.subTest(size=size):
                out = os.path.join(self.tmp, "icon-%d.png" % size)
                r = self.helper("appicon", FRONT_APP_ID, out, str(size))
                self.assertEqual(json.loads(r.stdout), {"ok": True})
                info = subprocess.run(["identify", "-format", "%w %h %m %[fx:maxima.a] %[fx:standard_deviation]",
                                       out], capture_output=True, text=True, check=True).stdout.split()
                self.assertEqual(info[:3], [str(size), str(size), "PNG"])
                self.assertGreater(float(info[3]), 0.9)  # not blank
                self.assertGreater(float(info[4]), 0.05)  # a picture, not one colour
        r = self.helper("appicon", "org.example.NotInstalled", os.path.join(self.tmp, "x.png"))
        self.assertEqual(json.loads(r.stdout), {"error": "no such app"})


if __name__ == "__main__":
    unittest.main()
