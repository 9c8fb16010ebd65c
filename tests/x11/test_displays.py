"""`displays` on Xvfb (one screen) and on Xorg with the dummy driver (outputs added with xrandr)."""
import unittest

from desktop import VirtualDesktop
from x11_checks import by_id, frame_of, helper_json


def add_output(d, output, width, height, where):
    """Lights `output` with a reduced-blanking mode of the given size placed `where` (xrandr words)."""
    modeline = d.run(["cvt", "-r", str(width), str(height)]).stdout.splitlines()[-1].split()[1:]
    name = modeline[0].strip('"')
    d.run(["xrandr", "--newmode", name] + modeline[1:])
    d.run(["xrandr", "--addmode", output, name])
    d.run(["xrandr", "--output", output, "--mode", name] + where)


class XvfbDisplayTest(unittest.TestCase):
    def test_single_screen(self):
        for size, (w, h) in (("1024x768", (1024, 768)), ("1600x900", (1600, 900))):
            with self.subTest(size=size), VirtualDesktop(size=size, wm=False) as d:
                shown = helper_json(d, "displays")
                self.assertEqual(len(shown), 1, shown)
                disp = shown[0]
                self.assertIsInstance(disp["id"], int)
                self.assertGreater(disp["id"], 0)
                self.assertEqual({k: disp[k] for k in ("x", "y", "w", "h", "scale", "main")},
                                 {"x": 0, "y": 0, "w": w, "h": h, "scale": 1, "main": True})


class XorgDummyDisplayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = VirtualDesktop(xorg_dummy=True).__enter__()
        cls.addClassCleanup(cls.d.close)
        cls.first = helper_json(cls.d, "displays")
        out = cls.d.run(["xrandr"]).stdout
        primary = [l for l in out.splitlines() if " connected primary " in l][0]
        cls.w0, cls.h0 = (int(v) for v in primary.split()[3].split("+")[0].split("x"))
        add_output(cls.d, "DUMMY1", 1024, 768, ["--right-of", "DUMMY0"])

    def test_one_output_before(self):
        self.assertEqual(len(self.first), 1, self.first)
        self.assertEqual({k: self.first[0][k] for k in ("x", "y", "w", "h", "main")},
                         {"x": 0, "y": 0, "w": self.w0, "h": self.h0, "main": True})

    def test_second_output_with_either_as_primary(self):
        # (primary output, expected [(output, x, y, w, h, main)] in answer order: the main display first)
        cases = [
            ("DUMMY0", [("DUMMY0", 0, 0, self.w0, self.h0, True), ("DUMMY1", self.w0, 0, 1024, 768, False)]),
            ("DUMMY1", [("DUMMY1", 0, 0, 1024, 768, True), ("DUMMY0", -self.w0, 0, self.w0, self.h0, False)]),
        ]
        ids = {}  # output name -> display id, which must not change with the layout
        try:
            for primary, expected in cases:
                with self.subTest(primary=primary):
                    self.d.run(["xrandr", "--output", primary, "--primary"])
                    shown = helper_json(self.d, "displays")
                    self.assertEqual([(s["x"], s["y"], s["w"], s["h"], s["main"]) for s in shown],
                                     [e[1:] for e in expected])
                    self.assertEqual(sum(1 for s in shown if s["main"]), 1)
                    self.assertTrue(all(s["scale"] == 1 for s in shown))
                    for (output, *_), s in zip(expected, shown):
                        self.assertEqual(ids.setdefault(output, s["id"]), s["id"])
            self.assertEqual(len(set(ids.values())), 2, ids)
        finally:
            self.d.run(["xrandr", "--output", "DUMMY0", "--primary"])

    def test_window_bounds_follow_the_main_display_origin(self):
        p, wid = self.d.window(title="On the left", klass="lumaric-left", size="300x200", pos="100,100", settle=0)
        try:
            self.d.run(["xdotool", "sleep", "0.6"])
            self.d.run(["xrandr", "--output", "DUMMY1", "--primary"])
            e = by_id(helper_json(self.d, "windows"), wid)
            frame = frame_of(self.d, wid)
            self.assertIsNotNone(e)
            self.assertEqual((e["x"], e["y"], e["w"], e["h"]),
                             (frame["x"] - self.w0, frame["y"], frame["w"], frame["h"]))
        finally:
            self.d.run(["xrandr", "--output", "DUMMY0", "--primary"])
            self.d.close_window(p)

    def test_wake_counts_both_displays(self):
        self.assertEqual(helper_json(self.d, "wake"), {"displays": 2, "locked": False})


if __name__ == "__main__":
    unittest.main(warnings="ignore")
