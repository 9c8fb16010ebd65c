"""Display modes of the x11 backend through seam-probe: what the output
offers, which modes count as usable for the desktop, the capability, and a
switch that lasts only as long as the process that made it."""
import json
import re
import subprocess
import time
import unittest

from desktop import VirtualDesktop, build_path

PROBE = build_path("tests", "x11", "seam-probe")


def probe(d, *args):
    r = d.run([PROBE, *args])
    return json.loads(r.stdout)


def root_size(d):
    m = re.search(r"current (\d+) x (\d+)", d.run(["xrandr"]).stdout)
    return int(m.group(1)), int(m.group(2))


class XorgDummyModesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = VirtualDesktop(xorg_dummy=True, wm=False).__enter__()
        cls.addClassCleanup(cls.d.close)
        # Modes the desktop cannot use: interlaced, double-scan, and too small.
        for name, line in (("1024x768i", "44.90 1024 1032 1208 1264 768 768 776 817 +hsync +vsync Interlace"),
                           ("800x600d", "40.00 800 840 968 1056 600 601 605 628 +hsync +vsync DoubleScan"),
                           ("600x400", "19.00 600 624 680 760 400 403 413 417 -hsync +vsync")):
            cls.d.run(["xrandr", "--newmode", name] + line.split())
            cls.d.run(["xrandr", "--addmode", "DUMMY0", name])
        cls.modes = probe(cls.d, "modes")

    def test_current_original_and_capability(self):
        m = self.modes
        self.assertTrue(m["modeSwitching"])
        w, h = root_size(self.d)
        self.assertEqual((m["current"]["w"], m["current"]["h"], m["current"]["pw"], m["current"]["ph"]), (w, h, w, h))
        self.assertEqual(m["original"], m["current"])  # nothing switched yet

    def test_points_are_pixels_and_usable_means_a_plain_mode_of_640x480_or_more(self):
        listed = self.d.run(["xrandr", "--verbose"]).stdout
        ids = {int(i, 16): name for name, i in re.findall(r"^\s+(\S+) \((0x[0-9a-f]+)\)", listed, re.M)}
        cases = {"1024x768i": False, "800x600d": False, "600x400": False, "1024x768": True, "640x480": True}
        seen = {}
        for mode in self.modes["all"]:
            self.assertEqual((mode["w"], mode["h"]), (mode["pw"], mode["ph"]), mode)
            name = ids.get(mode["id"])
            if name in cases:
                seen.setdefault(name, mode["usable"])
        self.assertEqual(seen, cases)

    def test_a_switch_lasts_as_long_as_its_process(self):
        target = next(m for m in self.modes["all"] if (m["w"], m["h"]) == (1280, 1024))
        before = root_size(self.d)
        p = subprocess.Popen([PROBE, "switch", str(target["id"])], env=self.d.env, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(p.stdout.readline().strip(), "0")
            self.assertEqual(root_size(self.d), (1280, 1024))
            during = probe(self.d, "modes")
            self.assertEqual((during["current"]["w"], during["current"]["h"]), (1280, 1024))
            self.assertEqual(during["original"], self.modes["current"])  # recorded for other processes
        finally:
            p.stdin.close()
            p.wait(timeout=10)
            p.stdout.close()
        deadline = time.monotonic() + 5
        while root_size(self.d) != before and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(root_size(self.d), before)
        self.assertEqual(probe(self.d, "modes")["original"], self.modes["current"])

    def test_unknown_mode_is_refused(self):
        r = self.d.run([PROBE, "switch", "999999"], input="")
        self.assertEqual(r.stdout.strip(), "1001")
        self.assertEqual(probe(self.d, "modes")["current"], self.modes["current"])


class XvfbModesTest(unittest.TestCase):
    def test_one_mode_and_no_switching(self):
        with VirtualDesktop(size="1024x768", wm=False) as d:
            m = probe(d, "modes")
            self.assertFalse(m["modeSwitching"])
            self.assertEqual([(x["w"], x["h"], x["usable"]) for x in m["all"]], [(1024, 768, True)])


if __name__ == "__main__":
    unittest.main()
