"""Regions on a real desktop (Xvfb, openbox, a D-Bus session with the AT-SPI
bus): the "regions" subcommand on the GTK 3 and Qt 6 fixture windows and on a
Chromium page, the "regions" and "fitRegion" commands of a window stream,
and the columns a window stream finds in the captured picture of a window
with drawn dividers."""
import json
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "stream"))

from a11y import a11y_desktop  # noqa: E402
from chromium import start_chromium  # noqa: E402
from desktop import HELPER, wait_until  # noqa: E402
from records import Session  # noqa: E402


def windows(session):
    r = subprocess.run([HELPER, "windows"], env=session.env, capture_output=True, timeout=30)
    return json.loads(r.stdout)


def listed(session, window):
    return [w for w in windows(session) if w["id"] == window][0]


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


def regions(session, *args):
    r = subprocess.run([HELPER, "regions", *map(str, args)], env=session.env, capture_output=True, timeout=60)
    assert r.returncode == 0 and r.stdout.count(b"\n") == 1, r
    return json.loads(r.stdout)


def inside(inner, outer, slack=1):
    return (inner["x"] >= outer["x"] - slack and inner["y"] >= outer["y"] - slack and
            inner["x"] + inner["w"] <= outer["x"] + outer["w"] + slack and
            inner["y"] + inner["h"] <= outer["y"] + outer["h"] + slack)


class Subcommand(unittest.TestCase):
    def check_fixture_window(self, a, titles):
        """The fixture's sidebar, chat pane with its text box, and browser pane."""
        self.assertEqual([r["kind"] for r in a["regions"]], ["list", "chat", "browser"], a)
        self.assertEqual([r["title"] for r in a["regions"]], titles)
        xs = [r["rect"]["x"] for r in a["regions"]]
        self.assertEqual(xs, sorted(xs))
        for r in a["regions"]:
            self.assertTrue(inside(r["rect"], a["window"]), r)
        chat = a["regions"][1]
        self.assertTrue(inside(chat["input"], chat["rect"]))
        self.assertGreater(chat["input"]["y"], chat["rect"]["y"] + chat["rect"]["h"] / 2)  # at the bottom
        self.assertNotIn("input", a["regions"][2])

    def test_toolkit_fixtures(self):
        with a11y_desktop() as session:
            for kind, titles in (("gtk", ["", "Chat", "Browser"]), ("qt", ["Folders", "Chat", "Browser"])):
                with self.subTest(toolkit=kind):
                    app = session.start_fixture(kind, "--layout", "full", "--size", "1000x640")
                    a = regions(session, app.pid)
                    self.check_fixture_window(a, titles)
                    self.assertGreater(a["nodes"], 20)
                    debug = regions(session, app.pid, "x")
                    self.assertEqual(debug["regions"], a["regions"])
                    self.assertTrue(debug["tree"][0].startswith("AXWindow "), debug["tree"][:2])
                    self.assertIn(a["regions"][1]["input"], debug["inputs"])
                    # The fixture is the front application: the front-window form agrees.
                    self.assertEqual(regions(session, "0")["regions"], a["regions"])
                    app.stop()
            self.assertEqual(regions(session, 4194000), {"error": "no window"})  # no such process

    def test_an_application_that_stopped_answering(self):
        with a11y_desktop() as session:
            app = session.start_fixture("gtk", "--layout", "small")
            os.kill(app.pid, signal.SIGSTOP)
            try:
                # Every call runs into the backend's time bound: no window.
                self.assertEqual(regions(session, app.pid), {"error": "no window"})
            finally:
                os.kill(app.pid, signal.SIGCONT)
            self.assertEqual(len(regions(session, app.pid)["regions"]), 1)

    def test_chromium_page(self):
        with a11y_desktop() as session:
            browser = start_chromium(session)
            a = regions(session, browser.pid)
            # The page's navigation landmark, its main part (holding an
            # embedded document) and its chat section with the text area.
            self.assertEqual([r["kind"] for r in a["regions"]], ["list", "browser", "chat"], a)
            self.assertEqual(a["regions"][0]["title"], "Sidebar")
            chat = a["regions"][2]
            self.assertEqual(chat["title"], "Chat")
            self.assertTrue(inside(chat["input"], chat["rect"]))
            self.assertGreater(a["nodes"], 50)


class StreamCommands(unittest.TestCase):
    def test_regions_and_fit_region_of_a_window_stream(self):
        with a11y_desktop() as session:
            app = session.start_fixture("gtk", "--layout", "full", "--size", "1000x640")
            stream = Stream(self, session, app.window)
            report = stream.ask({"type": "regions"}, "@regions")
            self.assertEqual(list(report), ["app", "bundle", "window", "regions"])
            self.assertEqual([r["kind"] for r in report["regions"]], ["list", "chat", "browser"])
            for key, want in (("x", 0), ("y", 0), ("w", 1), ("h", 1)):
                self.assertAlmostEqual(report["window"][key], want, delta=0.01)
            chat = report["regions"][1]
            for r in (chat["rect"], chat["input"]):
                self.assertTrue(0 <= r["x"] < r["x"] + r["w"] <= 1.001 and 0 <= r["y"] < r["y"] + r["h"] <= 1.001, r)
            before = listed(session, app.window)
            # The shape of a pane's column of the picture: its width over the
            # window's height.
            aspect = lambda rep, win: rep["regions"][1]["rect"]["w"] * win["w"] / win["h"]
            start = aspect(report, before)
            # The chat pane keeps its width when the window grows: the window
            # ends wider (the browser pane took the width) and lower, the
            # height giving the column its shape.
            fit = stream.ask({"type": "fitRegion", "x0": 0.2, "x1": 0.6, "aspect": 0.9}, "@fit", timeout=60)
            self.assertEqual((fit["ok"], fit["region"]), (True, True), fit)
            after = listed(session, app.window)
            self.assertEqual((fit["w"], fit["h"]), (after["w"], after["h"]))
            self.assertLess(after["h"], before["h"])
            report = stream.ask({"type": "regions"}, "@regions")
            self.assertEqual(report["regions"][1]["kind"], "chat")
            self.assertGreater(abs(start - 0.9), 0.2)
            self.assertLess(abs(aspect(report, after) - 0.9), 0.04, (before, after, fit, report))


class VisualPanes(unittest.TestCase):
    def test_dividers_in_the_captured_frames_make_columns(self):
        with a11y_desktop() as session:
            cases = [  # (dividers as fractions, the kinds of the columns)
                ("0.3,0.65", ["list", "pane", "pane"]),
                ("0.03,0.5,0.96", ["list", "pane"]),  # near the edges: ignored
            ]
            for dividers, kinds in cases:
                with self.subTest(dividers=dividers):
                    # Hidden from the accessibility bus: the picture alone shows the columns.
                    app = session.start_fixture("dividers", "--dividers", dividers, "--size", "900x500",
                                                env=dict(session.env, NO_AT_BRIDGE="1"), registered=False)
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
                    self.assertEqual(report["error"], "没找到前台窗口")  # no accessible window at all
                    # The window cannot be resized: the fit answers its size as it is.
                    fit = stream.ask({"type": "fitRegion", "x0": 0, "x1": 0.3, "aspect": 0.8}, "@fit")
                    self.assertEqual((fit["ok"], fit["region"], list(fit)), (True, True, ["ok", "w", "h", "region"]))
                    frame = listed(session, app.window)
                    self.assertEqual((fit["w"], fit["h"]), (frame["w"], frame["h"]))
                    stream.s.kill()
                    app.stop()


if __name__ == "__main__":
    unittest.main()
