"""appicon on the x11 backend: desktop entries and icon themes in throw-away
data folders (the current theme, its parents and hicolor, the folders of
XDG_DATA_DIRS, SVG and PNG icons at the nearest size, absolute icon paths),
rendered to PNG at the asked size."""
import json
import os
import subprocess
import tempfile
import unittest

from desktop import HELPER

RED, GREEN, BLUE, YELLOW = "e01020", "10c020", "2040e0", "e0e010"


def svg(color):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">'
            '<rect x="0" y="0" width="16" height="16" fill="#%s"/></svg>' % color)


def pixel(path, x, y):
    """(r, g, b, a) of one pixel, 0..255."""
    fmt = " ".join("%%[fx:int(255*p{%d,%d}.%s)]" % (x, y, c) for c in "rgba")
    r = subprocess.run(["convert", path, "-format", fmt, "info:"], capture_output=True, text=True, check=True)
    return tuple(int(v) for v in r.stdout.split())


def size_of(path):
    r = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
    return tuple(int(v) for v in r.stdout.split())


def rgb(hex_color):
    return tuple(int(hex_color[i:i + 2], 16) for i in (0, 2, 4))


class Desktop:
    """A home, a user data folder and a system data folder of our own."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.user = os.path.join(self.root, "data")
        self.system = os.path.join(self.root, "sys")
        self.config = os.path.join(self.root, "config")
        for d in (self.user, self.system, self.config):
            os.makedirs(d)
        self.env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        self.env.update(HOME=os.path.join(self.root, "home"), XDG_DATA_HOME=self.user, XDG_CONFIG_HOME=self.config,
                        XDG_DATA_DIRS=self.system + ":/usr/share", GSETTINGS_BACKEND="memory")

    def entry(self, app_id, icon=None, base=None):
        d = os.path.join(base or self.user, "applications")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, app_id + ".desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=true\n" % app_id)
            if icon:
                f.write("Icon=%s\n" % icon)

    def icon(self, rel, color=None, size=None, base=None, text=None):
        path = os.path.join(base or self.user, "icons", rel) if not os.path.isabs(rel) else rel
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if text is not None:
            with open(path, "w") as f:
                f.write(text)
        else:
            subprocess.run(["convert", "-size", size, "xc:#" + color, path], check=True)
        return path

    def theme(self, name, inherits, directories):
        d = os.path.join(self.user, "icons", name)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "index.theme"), "w") as f:
            f.write("[Icon Theme]\nName=%s\nInherits=%s\nDirectories=%s\n" % (name, inherits, ",".join(directories)))
            for dir_name in directories:
                f.write("\n[%s]\nSize=%s\nType=Fixed\n" % (dir_name, dir_name.split("x")[0]))

    def use_theme(self, name):
        os.makedirs(os.path.join(self.config, "gtk-3.0"), exist_ok=True)
        with open(os.path.join(self.config, "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-icon-theme-name=%s\n" % name)

    def appicon(self, *args):
        r = subprocess.run([HELPER, "appicon", *args], env=self.env, capture_output=True, timeout=30)
        return r.returncode, json.loads(r.stdout)

    def render(self, app_id, size=None):
        out = os.path.join(self.root, "out.png")
        if os.path.exists(out):
            os.unlink(out)
        status, answer = self.appicon(app_id, out, *([size] if size is not None else []))
        return status, answer, out


class AppIcon(unittest.TestCase):
    def setUp(self):
        self.d = Desktop()
        self.addCleanup(self.d.tmp.cleanup)

    def assertColor(self, path, x, y, color):
        p = pixel(path, x, y)
        self.assertEqual(p[3], 255, p)
        for got, want in zip(p, rgb(color)):
            self.assertLessEqual(abs(got - want), 8, p)

    def test_svg_is_drawn_at_the_asked_size(self):
        self.d.entry("org.example.Vector", "org.example.Vector")
        self.d.icon("hicolor/scalable/apps/org.example.Vector.svg", text=svg(RED))
        for size, want in ((None, 96), ("64", 64), ("abc", 96), ("0", 96), ("300.7", 300)):
            with self.subTest(size=size):
                status, answer, out = self.d.render("org.example.Vector", size)
                self.assertEqual((status, answer), (0, {"ok": True}))
                self.assertEqual(size_of(out), (want, want))
                self.assertColor(out, want // 2, want // 2, RED)
                self.assertColor(out, 0, want - 1, RED)

    def test_the_nearest_bitmap_size_not_smaller_is_scaled(self):
        # Scaling down keeps an icon sharp: the smallest picture at least the
        # asked size, else the largest.
        self.d.entry("org.example.Bitmap", "org.example.Bitmap")
        self.d.icon("hicolor/16x16/apps/org.example.Bitmap.png", BLUE, "16x16")
        self.d.icon("hicolor/128x128/apps/org.example.Bitmap.png", GREEN, "128x128")
        for size, color in (("100", GREEN), ("12", BLUE), ("16", BLUE), ("20", GREEN), ("256", GREEN)):
            with self.subTest(size=size):
                _, answer, out = self.d.render("org.example.Bitmap", size)
                self.assertEqual(answer, {"ok": True})
                self.assertEqual(size_of(out), (int(size), int(size)))
                self.assertColor(out, int(size) // 2, int(size) // 2, color)

    def test_the_current_theme_then_the_themes_it_inherits(self):
        self.d.theme("LumTest", "hicolor", ["48x48/apps"])
        self.d.use_theme("LumTest")
        self.d.entry("org.example.Themed", "org.example.Themed")
        self.d.icon("LumTest/48x48/apps/org.example.Themed.png", YELLOW, "48x48")
        self.d.icon("hicolor/48x48/apps/org.example.Themed.png", GREEN, "48x48")
        self.d.entry("org.example.Plain", "org.example.Plain")
        self.d.icon("hicolor/48x48/apps/org.example.Plain.png", RED, "48x48")
        _, _, out = self.d.render("org.example.Themed", "48")
        self.assertColor(out, 24, 24, YELLOW)
        _, _, out = self.d.render("org.example.Plain", "48")
        self.assertColor(out, 24, 24, RED)

    def test_system_data_folders_and_absolute_paths(self):
        self.d.entry("org.example.System", "org.example.System", base=self.d.system)
        self.d.icon("hicolor/scalable/apps/org.example.System.svg", text=svg(BLUE), base=self.d.system)
        _, answer, out = self.d.render("org.example.System", "32")
        self.assertEqual(answer, {"ok": True})
        self.assertColor(out, 16, 16, BLUE)
        # A tall picture named by its path: kept in proportion, centred, clear at the sides.
        tall = self.d.icon(os.path.join(self.d.root, "pictures", "tall.png"), GREEN, "30x60")
        self.d.entry("org.example.Absolute", tall)
        _, answer, out = self.d.render("org.example.Absolute", "96")
        self.assertEqual(size_of(out), (96, 96))
        self.assertColor(out, 48, 48, GREEN)
        self.assertEqual(pixel(out, 5, 48)[3], 0)
        self.assertEqual(pixel(out, 90, 48)[3], 0)

    def test_apps_without_an_icon_and_unknown_apps(self):
        self.d.entry("org.example.NoIcon")
        self.d.entry("org.example.Missing", "org.example.NotInAnyTheme")
        for app in ("org.example.NoIcon", "org.example.Missing"):
            with self.subTest(app=app):
                status, answer, out = self.d.render(app, "48")
                self.assertEqual((status, answer), (0, {"ok": True}))
                self.assertFalse(os.path.exists(out))
        self.assertEqual(self.d.render("org.example.Unknown")[1], {"error": "no such app"})


if __name__ == "__main__":
    unittest.main()
