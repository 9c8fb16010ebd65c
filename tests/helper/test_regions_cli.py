"""Regions through the helper's command line on the simulated backend: the
"regions" subcommand with its target forms and debug output, and the
"regions" and "fitRegion" commands of streaming sessions with their "@regions"
and "@fit" event lines."""
import json
import os
import subprocess
import tempfile
import threading
import time
import unittest

from desktop import HELPER

# Odd characters for names and titles: quotes, a backslash, controls, a slash.
ODD = 'Chat "Q" \\ \x01\t/ 聊天'


def element(role, x, y, w, h, kids=(), **attrs):
    a = {"AXRole": role, "AXPosition": {"point": [x, y]}, "AXSize": {"size": [w, h]}, **attrs}
    if kids:
        a["AXChildren"] = list(kids)
    return {"attrs": a}


def world(front=True, **changes):
    """Application 501 with window 42 at (100, 50), 1000 x 800: a list 300
    wide and a chat pane with a text area at the bottom."""
    win = element("AXWindow", 100, 50, 1000, 800, [
        element("AXList", 100, 50, 300, 800, AXTitle="Chats"),
        element("AXGroup", 400, 50, 700, 800, [element("AXTextArea", 420, 750, 600, 60)], AXTitle=ODD),
    ])
    win.update({"id": "win", "window": 42, "settable": ["AXPosition", "AXSize"]})
    w = {
        "displays": [{"id": 1, "bounds": [0, 0, 2000, 1600], "main": True}],
        "windows": [{"number": 42, "layer": 0, "ownerPid": 501, "ownerName": ODD, "name": "Chat",
                     "bounds": {"X": 100, "Y": 50, "Width": 1000, "Height": 800}}],
        "apps": [{"pid": 501, "name": ODD, "bundleId": "org.example.Chat", "frontmost": front}],
        "ax": {"501": {"attrs": {"AXRole": "AXApplication", "AXFocusedWindow": win,
                                 "AXWindows": [{"ref": "win"}]}}},
    }
    w.update(changes)
    return w


class WorldFile:
    def __init__(self, obj):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "world.json")
        with open(self.path, "w") as f:
            json.dump(obj, f)

    def run(self, *args):
        try:
            return subprocess.run([HELPER, "--world", self.path, *args], capture_output=True, timeout=30)
        finally:
            self.dir.cleanup()


class RegionsSubcommand(unittest.TestCase):
    def answer(self, obj, *args):
        r = WorldFile(obj).run("regions", *args)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout.count(b"\n"), 1)
        return json.loads(r.stdout)

    def test_target_forms(self):
        full = self.answer(world(), "501")
        self.assertEqual(full["window"], {"x": 100, "y": 50, "w": 1000, "h": 800})
        self.assertEqual([r["kind"] for r in full["regions"]], ["list", "chat"])
        self.assertEqual(full["regions"][1]["input"], {"x": 420, "y": 750, "w": 600, "h": 60})
        self.assertEqual(full["regions"][1]["title"], ODD)
        self.assertEqual(full["nodes"], 4)
        # The bundle identifier, the front window (0, -1, an unknown bundle): the same window.
        for target in (["org.example.Chat"], [], ["0"], ["-1"], ["org.example.None"], ["+501"]):
            with self.subTest(target=target):
                self.assertEqual(self.answer(world(), *target), full)

    def test_debug_and_errors(self):
        debug = self.answer(world(), "501", "x")
        self.assertEqual(debug["inputs"], [{"x": 420, "y": 750, "w": 600, "h": 60}])
        self.assertEqual(debug["tree"][0], "AXWindow  w0 0,0 1000x800 k2 ")
        self.assertEqual(len(debug["tree"]), 3)  # the text area is too small to be shown
        no_front = world(front=False)
        cases = [
            (world(), ["4242"], {"error": "no window"}),  # no such process
            (world(permissions={"ax": False}), ["501"], {"error": "no window"}),
            (world(permissions={"ax": False}), [], {"error": "no front window"}),
            (no_front, [], {"error": "no front window"}),
            (no_front, ["org.example.None"], {"error": "no front window"}),
        ]
        for obj, args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(self.answer(obj, *args), want)
        # Without a frame the window is the zero rectangle, and so is its one
        # region: narrow, not at the left edge, and holding a list.
        bare = world()
        del bare["ax"]["501"]["attrs"]["AXFocusedWindow"]["attrs"]["AXSize"]
        a = self.answer(bare, "501")
        self.assertEqual(a["regions"], [{"kind": "list", "rect": {"x": 0, "y": 0, "w": 0, "h": 0}, "title": ""}])
        # The first of "AXWindows" when there is neither a focused nor a main window.
        listed = world()
        listed["ax"]["501"]["attrs"]["AXWindows"] = [listed["ax"]["501"]["attrs"].pop("AXFocusedWindow")]
        self.assertEqual(self.answer(listed, "501")["nodes"], 4)


class Session:
    """A streaming session on a world, once its first frame record came;
    stderr lines are collected."""

    def __init__(self, obj, *args):
        self.world = WorldFile(obj)
        self.proc = subprocess.Popen([HELPER, "--world", self.world.path, *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []
        self.started = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._drain, daemon=True).start()
        if not self.started.wait(30):
            self.proc.kill()
            raise AssertionError("no frame record")

    def _read(self):
        for line in self.proc.stderr:
            self.lines.append(line.decode("utf-8"))

    def _drain(self):
        got = 0
        while chunk := self.proc.stdout.read1(65536):
            got += len(chunk)
            if got >= 17:
                self.started.set()

    def ask(self, command, tag, timeout=20):
        before = len([l for l in self.lines if l.startswith(tag + " ")])
        self.proc.stdin.write((json.dumps(command) + "\n").encode())
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [l for l in self.lines if l.startswith(tag + " ")]
            if len(found) > before:
                return found[before].rstrip("\n")
            time.sleep(0.02)
        raise AssertionError("no %s line; got %s" % (tag, self.lines[-5:]))

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=20)
        for f in (self.proc.stdout, self.proc.stderr):
            f.close()
        self.world.dir.cleanup()


class StreamCommands(unittest.TestCase):
    def session(self, obj, *args):
        s = Session(obj, *args)
        self.addCleanup(s.close)
        return s

    def test_window_session(self):
        s = self.session(world(), "stream", "42")
        line = s.ask({"type": "regions"}, "@regions")
        report = json.loads(line[len("@regions "):])  # valid JSON whatever the names hold
        self.assertEqual(list(report), ["app", "bundle", "window", "regions"])
        self.assertEqual(report["app"], ODD)
        self.assertEqual(report["window"], {"x": 0, "y": 0, "w": 1, "h": 1})
        self.assertEqual(report["regions"][1], {"kind": "chat", "rect": {"x": 0.3, "y": 0, "w": 0.7, "h": 1},
                                                "title": ODD,
                                                "input": {"x": 0.32, "y": 0.875, "w": 0.6, "h": 0.075}})
        # The chat pane is 700 x 800 already: nothing to change.
        fit = s.ask({"type": "fitRegion", "x0": 0.6, "x1": 0.7, "aspect": 0.9}, "@fit")
        self.assertEqual(fit, '@fit {"ok":true,"w":1000,"h":800,"region":true}')
        # The list is made 400 / 800: wider first, then (it keeps its width) lower.
        fit = json.loads(s.ask({"type": "fitRegion", "x1": 0.2}, "@fit")[len("@fit "):])
        self.assertEqual(list(fit), ["ok", "w", "h", "region"])
        self.assertEqual((fit["w"], fit["h"]), (1100, 600))

    def test_display_session(self):
        s = self.session(world(), "display", "1")
        self.assertEqual(s.ask({"type": "fitRegion"}, "@fit"), '@fit {"error":"不是窗口"}')
        report = json.loads(s.ask({"type": "regions"}, "@regions")[len("@regions "):])
        self.assertEqual(report["window"], {"x": 0.05, "y": 0.03125, "w": 0.5, "h": 0.5})
        none = self.session(world(front=False), "display", "1")
        self.assertEqual(none.ask({"type": "regions"}, "@regions"),
                         '@regions {"regions":[],"error":"没找到前台窗口"}')


if __name__ == "__main__":
    unittest.main()
