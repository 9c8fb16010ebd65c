"""Regions on a real desktop (Xvfb, openbox, a D-Bus session with the AT-SPI
bus): the columns a window stream finds in the captured picture of a window
with drawn dividers, and "fitRegion" on it."""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "stream"))

from a11y import a11y_desktop  # noqa: E402
from desktop import HELPER, wait_until  # noqa: E402
from records import Session  # noqa: E402


def windows(session):
    r = subprocess.run([HELPER, "windows"], env=session.env, capture_output=True, timeout=30)
    return json.loads(r.stdout)


class Stream:
    """A window stream of the helper in the accessibility session."""

    def __init__(self, test, session, window):
        self.s = Session([HELPER, "stream", str(window)], session.env)
        session.adopt(self.s.proc)
        test.addCleanup(self.s.kill)
        self.s.wait_records(1, timeout=30)  # a still window sends few frames

    def ask(self, command, tag, timeout=30):
        """Sends `command`; the payload of the next event line tagged `tag`."""
        count = lambda: [l for l in self.s.errors() if l.startswith(tag + " ")]
        before = len(count())
        self.s.send(command)
        assert wait_until(lambda: len(count()) > before, timeout), self.s.errors()[-5:]
        return json.loads(count()[before][len(tag) + 1:])


class VisualPanes(unittest.TestCase):
    def test_dividers_in_the_captured_frames_make_columns(self):
        with a11y_desktop() as session:
            cases = [  # (dividers as fractions, the kinds of the columns)
                ("0.3,0.65", ["list", "pane", "pane"]),
                ("0.03,0.5,0.96", ["list", "pane"]),  # near the edges: ignored
            ]
            for dividers, kinds in cases:
                with self.subTest(dividers=dividers):
                    app = session.start_fixture("dividers", "--dividers", dividers, "--size", "900x500")
                    stream = Stream(self, session, app.window)
                    report = stream.ask({"type": "regions"}, "@regions")
                    regions = report["regions"]
                    self.assertEqual([r["kind"] for r in regions], kinds, report)
                    for r in regions:
                        self.assertEqual((r["title"], r["visual"], r["rect"]["y"], r["rect"]["h"]), ("", True, 0, 1))
                    inner = [float(f) for f in dividers.split(",") if 0.05 < float(f) < 0.95]
                    starts = [r["rect"]["x"] for r in regions[1:]]
                    self.assertEqual(len(starts), len(inner))
                    for got, want in zip(starts, inner):
                        self.assertAlmostEqual(got, want, delta=0.01)
                    self.assertAlmostEqual(sum(r["rect"]["w"] for r in regions), 1, delta=1e-9)
                    if "error" in report:  # no accessible window or front window
                        self.assertEqual(report["error"], "没找到前台窗口")
                    # The window cannot be resized: the fit answers its size as it is.
                    fit = stream.ask({"type": "fitRegion", "x0": 0, "x1": 0.3, "aspect": 0.8}, "@fit")
                    self.assertEqual((fit["ok"], fit["region"], list(fit)), (True, True, ["ok", "w", "h", "region"]))
                    listed = [w for w in windows(session) if w["id"] == app.window]
                    self.assertEqual((fit["w"], fit["h"]), (listed[0]["w"], listed[0]["h"]))
                    stream.s.kill()
                    app.stop()


if __name__ == "__main__":
    unittest.main()
