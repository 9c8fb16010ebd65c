"""focusinfo, menus and appicon on the command line, and the "@focus" and
"@front" lines of a streaming session, on the simulated backend."""
import json
import os
import subprocess
import tempfile
import threading
import time
import unittest

from desktop import HELPER

FIELD = {"id": "field", "attrs": {"AXRole": "AXTextField", "AXFocused": True, "AXParent": {"ref": "win"},
                                  "AXPosition": {"point": [200, 380]}, "AXSize": {"size": [400, 30]}},
         "settable": ["AXValue"]}
WIN = {"id": "win", "attrs": {"AXRole": "AXWindow", "AXChildren": [FIELD], "AXParent": {"ref": "app"},
                              "AXPosition": {"point": [100, 80]}, "AXSize": {"size": [800, 600]}}}
SAVE = {"attrs": {"AXTitle": "Save", "AXMenuItemCmdChar": "S", "AXMenuItemCmdModifiers": 1}}
BAR = {"attrs": {"AXRole": "AXMenuBar", "AXChildren": [
    {"attrs": {"AXTitle": "File", "AXChildren": [{"attrs": {"AXRole": "AXMenu", "AXChildren": [SAVE]}}]}}]}}
WORLD = {
    "displays": [{"id": 1, "bounds": [0, 0, 1920, 1080], "main": True}],
    "windows": [{"number": 42, "layer": 0, "ownerPid": 501, "ownerName": "Editor",
                 "bounds": {"X": 100, "Y": 80, "Width": 800, "Height": 600}}],
    "apps": [{"pid": 501, "name": "Edi\"tor", "bundleId": "org.example.Editor", "frontmost": True}],
    "ax": {"501": {"id": "app", "attrs": {"AXRole": "AXApplication", "AXFocusedUIElement": {"ref": "field"},
                                          "AXMenuBar": BAR, "AXChildren": [WIN]},
                   "settable": ["AXEnhancedUserInterface", "AXManualAccessibility"]}},
}


class Run:
    def __init__(self, world=None):
        self.dir = tempfile.TemporaryDirectory()
        self.world = os.path.join(self.dir.name, "world.json")
        self.log_path = os.path.join(self.dir.name, "log.jsonl")
        with open(self.world, "w") as f:
            json.dump(world if world is not None else WORLD, f)

    def cmd(self, *args):
        return [HELPER, "--world", self.world, "--log", self.log_path, *args]

    def run(self, *args):
        return subprocess.run(self.cmd(*args), capture_output=True, timeout=30)

    def log(self, what):
        try:
            with open(self.log_path) as f:
                return [e for e in map(json.loads, f) if e["what"] == what]
        except FileNotFoundError:
            return []


class OneShots(unittest.TestCase):
    def setUp(self):
        self.r = Run()
        self.addCleanup(self.r.dir.cleanup)

    def test_focusinfo_modes(self):
        focus = self.r.run("focusinfo", "501")
        self.assertEqual((focus.returncode, focus.stderr), (0, b"app focus: true, system focus: false\n"))
        entries = json.loads(focus.stdout)
        self.assertEqual([e["role"] for e in entries], ["AXTextField", "AXWindow", "AXApplication"])
        # Numbers that do not parse fall back to focus mode.
        fallback = self.r.run("focusinfo", "501", "at", "ten", "20")
        self.assertEqual(json.loads(fallback.stdout), entries)
        self.assertEqual(fallback.stderr, b"app focus: true, system focus: false\n")
        point = self.r.run("focusinfo", "501", "at", "210.5", "390")
        self.assertEqual((point.returncode, point.stderr), (0, b""))
        self.assertEqual(json.loads(point.stdout), [
            "AXTextField  settable=true editable=false focused=true",
            "AXWindow  settable=false editable=false focused=false",
            "AXApplication  settable=false editable=false focused=false"])
        missing = self.r.run("focusinfo", "4242", "at", "210", "390")
        self.assertEqual(json.loads(missing.stdout), [])

    def test_focusinfo_enhanced_switches_the_mode_on_and_waits(self):
        r = self.r.run("focusinfo", "501", "enhanced")
        self.assertEqual(r.returncode, 0)
        sets = self.r.log("axSet")
        self.assertEqual([(s["attr"], s["value"], s["result"]) for s in sets],
                         [("AXManualAccessibility", True, 0), ("AXEnhancedUserInterface", True, 0)])
        # 350 ms for web accessibility, then 500 ms for the enhanced mode (virtual time).
        self.assertEqual(sets[1]["t"], 350)

    def test_menus_targets(self):
        want = [{"menu": "File", "title": "Save", "key": "S", "mods": 1}]
        for args in ([], ["501"], ["org.example.Editor"], ["org.example.Gone"]):
            with self.subTest(args=args):
                r = self.r.run("menus", *args)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(json.loads(r.stdout), want)
        for target in ("0", "-1", "4242"):
            r = self.r.run("menus", target)
            self.assertEqual((r.returncode, json.loads(r.stdout)), (0, {"error": "no menu bar"}))

    def test_appicon(self):
        out = os.path.join(self.r.dir.name, "icon.png")
        r = self.r.run("appicon", "org.example.Editor", out, "abc")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b'{"ok":true}\n', b""))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"sim icon 96 /sim/applications/org.example.Editor.desktop")
        r = self.r.run("appicon", "org.example.Gone", out, "32")
        self.assertEqual(r.stdout, b'{"error":"no such app"}\n')


class Sessions(unittest.TestCase):
    def session(self, *args):
        r = Run()
        self.addCleanup(r.dir.cleanup)
        proc = subprocess.Popen(r.cmd(*args), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(l.decode() for l in proc.stderr), daemon=True)
        reader.start()

        def stop():
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            reader.join(timeout=5)
            proc.stdin.close()
            proc.stderr.close()
        self.addCleanup(stop)
        return proc, lines, r

    def wait_line(self, lines, pred, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for l in list(lines):
                if pred(l):
                    return l
            time.sleep(0.02)
        self.fail("no such line in %r" % lines)

    def test_a_tap_with_a_probe_answers_with_the_field_in_the_window(self):
        proc, lines, _ = self.session("stream", "42")
        proc.stdin.write(b'{"type":"tap","x":0.5,"y":0.5,"probe":9}\n')
        proc.stdin.flush()
        line = self.wait_line(lines, lambda l: l.startswith("@focus ") and '"text":true' in l)
        self.assertEqual(json.loads(line[len("@focus "):]),
                         {"id": 9, "text": True, "secure": False, "x": 0.125, "y": 0.5, "w": 0.5, "h": 0.05})

    def test_a_window_stream_switches_the_web_accessibility_of_its_target_on_at_start(self):
        proc, lines, r = self.session("stream", "42")
        want = [{"t": 0, "what": "axSet", "pid": 501, "element": "", "attr": "AXManualAccessibility",
                 "value": True, "result": 0}]
        # Before any command: the session's own step, not a probe's.
        deadline = time.monotonic() + 20
        while not r.log("axSet") and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(r.log("axSet"), want)
        # A probe then finds the process switched on and does not do it again.
        proc.stdin.write(b'{"type":"tap","x":0.5,"y":0.5,"probe":3}\n')
        proc.stdin.flush()
        self.wait_line(lines, lambda l: l.startswith("@focus ") and '"text":true' in l)
        self.assertEqual(r.log("axSet"), want)

    def test_front_lines_name_the_streamed_app_in_member_order(self):
        proc, lines, _ = self.session("stream", "42")
        line = self.wait_line(lines, lambda l: l.startswith("@front "))
        self.assertEqual(line, '@front {"bundle":"org.example.Editor","name":"Editor"}\n')
        proc, lines, _ = self.session("display")
        self.wait_line(lines, lambda l: l == '@front {"bundle":"org.example.Editor","name":"Editor"}\n')


if __name__ == "__main__":
    unittest.main()
