"""Fitting through the helper's window sessions on the simulated backend:
"fit" and "unfit" written on standard input, their "@fit" answers, the
window frames the log records (set through the window server, or through
the accessibility element where the backend has trees), the saved-frame
file, and the restore at the end of input and on SIGTERM."""
import json
import os
import signal
import tempfile
import time
import unittest

from test_input_cli import Session

AX_TREE = {"501": {"attrs": {"AXWindows": [{
    "id": "w", "window": 42, "settable": ["AXPosition", "AXSize"],
    "attrs": {"AXRole": "AXWindow", "AXPosition": {"point": [100, 80]}, "AXSize": {"size": [800, 600]}}}]}}}
BEFORE = {"x": 100, "y": 80, "w": 800, "h": 600}
OWNER = {"pid": 501, "start": 0}  # the window's process, with the simulated start time


def frames_set(log):
    """Frames asked of the window, from either path, as (x, y, w, h)."""
    out, pending = [], {}
    for e in log:
        if e["what"] == "setWindowFrame":
            out.append((e["x"], e["y"], e["w"], e["h"]))
        elif e["what"] == "axSet" and e["attr"] == "AXPosition" and "size" in pending:
            out.append((*pending["pos"], *pending["size"]))
            pending = {}
        elif e["what"] == "axSet" and e["attr"] == "AXPosition":
            pending = {"pos": e["value"]["point"]}
        elif e["what"] == "axSet" and e["attr"] == "AXSize":
            pending["size"] = e["value"]["size"]
    return out


class FitSession(unittest.TestCase):
    def start(self, path):
        self.home = tempfile.TemporaryDirectory()
        self.addCleanup(self.home.cleanup)
        changes = {"home": self.home.name, "capabilities": {"accessibility": path == "ax"}}
        if path == "ax":
            changes["ax"] = AX_TREE
        s = Session("stream", "42", world_changes=changes)
        self.addCleanup(s.stop)
        return s

    def saved(self):
        return os.path.join(self.home.name, ".iphone-lumaric", "fit", "42.json")

    def fit_lines(self, s):
        return [l.rstrip("\n") for l in s.err if l.startswith("@fit")]

    def answer(self, s, command, n):
        s.send(command)
        deadline = time.monotonic() + 10
        while len(self.fit_lines(s)) < n and time.monotonic() < deadline:
            time.sleep(0.02)
        lines = self.fit_lines(s)
        self.assertGreaterEqual(len(lines), n, s.err)
        return lines[n - 1]

    def test_fit_then_unfit_on_both_paths(self):
        for path in ("window server", "ax"):
            with self.subTest(path):
                s = self.start(path)
                self.assertEqual(self.answer(s, {"type": "fit"}, 1), '@fit {"ok":true,"w":440,"h":800}')
                with open(self.saved()) as f:
                    self.assertEqual(json.load(f), dict(BEFORE, **OWNER))
                self.assertEqual(self.answer(s, {"type": "fit", "w": 300, "h": 2000}, 2),
                                 '@fit {"ok":true,"w":300,"h":1042}')
                self.assertEqual(self.answer(s, {"type": "unfit"}, 3), '@fit {"ok":true,"restored":true}')
                self.assertFalse(os.path.exists(self.saved()))
                self.assertEqual(frames_set(s.log()), [(100, 80, 440, 800), (100, 38, 300, 1042), (100, 80, 800, 600)])
                self.assertEqual(s.close(), 0)
                self.assertEqual(len(frames_set(s.log())), 3, "nothing left to restore at the end")

    def test_the_end_of_input_and_sigterm_put_the_window_back(self):
        for how in ("end of input", "SIGTERM"):
            with self.subTest(how):
                s = self.start("window server")
                self.assertEqual(self.answer(s, {"type": "fit", "w": 500, "h": 500}, 1),
                                 '@fit {"ok":true,"w":500,"h":500}')
                if how == "SIGTERM":
                    s.proc.send_signal(signal.SIGTERM)
                    status = s.proc.wait(timeout=10)
                else:
                    status = s.close()
                self.assertEqual(status, 0)
                self.assertEqual(frames_set(s.log())[-1], (100, 80, 800, 600))
                self.assertFalse(os.path.exists(self.saved()))


if __name__ == "__main__":
    unittest.main()
