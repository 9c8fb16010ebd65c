"""The helper on a headless GNOME Shell (tests/support/gnome.py): the GNOME
backend chosen over DISPLAY, one-shot answers from mutter and our extension,
a display stream that costs nothing while the screen is still, a covered GTK
window streamed whole, a tap on its button, text from the phone pasted with
the user's clipboard put back afterwards, characters the layout lacks; and
without the extension, displays still streamed and the missing parts named."""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "stream"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "wlroots"))

from desktop import HELPER, wait_until  # noqa: E402
from gnome import GnomeDesktop  # noqa: E402
from records import Session, close_to, djpeg_rgb, pixel  # noqa: E402
from test_session import Lines  # noqa: E402

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")
GTK_APP = os.path.join(SOURCE, "tests", "fixtures", "a11y_gtk.py")
GTK_ENTRY = os.path.join(SOURCE, "tests", "support", "gtk_entry.py")
CLIPBOARD = os.path.join(SOURCE, "tests", "support", "gnome_clipboard.py")
WAYLAND_WINDOW = os.path.join(os.environ.get("LUMARIC_BUILD", "build"), "tests", "support", "wayland-window")
BACKGROUND = (0x10, 0x20, 0x30)
RED = (220, 30, 40)


def helper_json(env, *args):
    r = subprocess.run([HELPER, *args], env=env, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
    return r.returncode, json.loads(r.stdout), r.stderr.decode()


def clipboard(env):
    r = subprocess.run(["/usr/bin/python3", CLIPBOARD, "--read"], env=env, capture_output=True, timeout=20)
    return r.stdout.decode() if r.returncode == 0 else None


class GnomeSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = GnomeDesktop().__enter__()
        # DISPLAY names an X display that does not exist: mutter wins.
        cls.env = dict(cls.d.env, DISPLAY=":97")
        cls.app = cls.d.adopt(subprocess.Popen(
            ["/usr/bin/python3", GTK_APP, "--layout", "small", "--title", "GNOME fixture", "--class", "lumaric-gtk",
             "--size", "300x200"], env=cls.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE))
        cls.lines = Lines(cls.app)
        cls.lines.wait(lambda l: '"ready"' in l, 20)
        assert wait_until(lambda: cls.d.window_of(cls.app.pid), 10)
        cls.win = cls.d.window_of(cls.app.pid)["number"]
        cls.d.move_resize(cls.win, 200, 150)
        assert wait_until(lambda: cls.d.window_of(cls.app.pid)["frame"][:2] == [200, 150], 10)

    @classmethod
    def tearDownClass(cls):
        cls.d.close()

    def test_one_shot_answers(self):
        status, displays, err = helper_json(self.env, "displays")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual([{k: d[k] for k in ("x", "y", "w", "h", "main")} for d in displays],
                         [{"x": 0, "y": 0, "w": 1024, "h": 768, "main": True}])
        status, windows, err = helper_json(self.env, "windows")
        self.assertEqual((status, err), (0, ""))
        mine = [w for w in windows if w["id"] == self.win]
        self.assertEqual(len(mine), 1, windows)
        frame = self.d.window_of(self.app.pid)["frame"]
        self.assertEqual((mine[0]["name"], mine[0]["pid"], [mine[0][k] for k in ("x", "y", "w", "h")]),
                         ("GNOME fixture", self.app.pid, frame))
        status, perms, err = helper_json(self.env, "perms")
        self.assertEqual((status, perms["screen"]), (0, True))

    def test_display_stream_costs_nothing_while_still_and_shows_changes(self):
        s = Session([HELPER, "display"], self.env)
        try:
            r = s.wait_records(1)[0]
            self.assertEqual((r.kind, r.w, r.h), (0, 1024, 768))
            w, h, rgb = djpeg_rgb(r.payload)
            self.assertTrue(close_to(pixel(rgb, w, 900, 700), BACKGROUND, 8), pixel(rgb, w, 900, 700))
            # Settled: a second without a record (the start's own records
            # take longer on a busy machine). The top bar's clock changes at
            # each minute: the still second lies within one.
            quiet = []

            def settled_for_a_second():
                n = len(s.snapshot())
                if quiet and quiet[-1][0] == n:
                    return time.monotonic() - quiet[-1][1] >= 1.0
                quiet.append((n, time.monotonic()))
                return False

            self.assertTrue(wait_until(settled_for_a_second, 15), "records never stopped")
            if time.localtime().tm_sec >= 57:
                time.sleep(61 - time.localtime().tm_sec)
            settled = len(s.snapshot())
            time.sleep(1.0)
            self.assertEqual(len(s.snapshot()), settled, "frames on a still screen")
            green = (0x30, 0xa0, 0x50)
            self.d.set_background("#30a050")

            def shows_green():
                recs = s.snapshot()
                w, h, rgb = djpeg_rgb(recs[-1].payload)
                return len(recs) > settled and close_to(pixel(rgb, w, 900, 700), green, 8)

            self.assertTrue(wait_until(shows_green, 10), "the new background never showed")
            # The pointer as the stream's cursor metadata places it (a tap on the background).
            s.send({"type": "tap", "x": 0.875, "y": 0.75})
            self.assertTrue(wait_until(lambda: "@cursor 0.87500 0.75000" in s.errors(), 10),
                            [l for l in s.errors() if l.startswith("@cursor")][-3:])
        finally:
            status, _ = s.close()
            self.d.set_background("#102030")
        self.assertEqual(status, 0)

    def test_a_covered_window_streams_whole_and_a_tap_clicks_its_button(self):
        cover = self.d.adopt(subprocess.Popen([WAYLAND_WINDOW, "--color", "dc1e28", "--size", "400x300", "--pointer"],
                                              env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE))
        cover_lines = Lines(cover)
        try:
            self.assertTrue(wait_until(lambda: self.d.window_of(cover.pid), 10))
            number = self.d.window_of(cover.pid)["number"]
            self.d.move_resize(number, 150, 100, 400, 300)
            self.assertTrue(wait_until(lambda: self.d.window_of(cover.pid)["frame"] == [150, 100, 400, 300], 10))
            s = Session([HELPER, "stream", str(self.win)], self.env)
            try:
                r = s.wait_records(1)[0]
                w, h, rgb = djpeg_rgb(r.payload)
                # The fixture's own light grey, not the red window over it.
                centre = pixel(rgb, w, w // 2, h // 4)
                self.assertFalse(close_to(centre, RED, 60), centre)
                self.assertGreater(min(centre), 150, centre)
                # The small layout's button fills the bottom of the window:
                # a tap there raises the window and clicks it.
                mark = len(self.lines.snapshot())
                s.send({"type": "tap", "x": 0.5, "y": 0.85})
                try:
                    self.lines.wait(lambda l: '"clicked"' in l and self.lines.snapshot().index(l) >= mark, 10)
                except AssertionError:
                    raise AssertionError("no click; the cover saw %s; windows %s; helper %s" % (
                        cover_lines.snapshot(), [(w["title"], w["frame"], w["focused"]) for w in self.d.windows()],
                        s.errors()))
            finally:
                status, _ = s.close()
            self.assertEqual(status, 0)
        finally:
            cover.terminate()
            cover.wait()


class TextIntoGtk(unittest.TestCase):
    def setUp(self):
        self.d = GnomeDesktop()
        self.env = dict(self.d.env, NO_AT_BRIDGE="1")
        self.app = self.d.adopt(subprocess.Popen(["/usr/bin/python3", GTK_ENTRY], env=self.env,
                                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE))
        self.lines = Lines(self.app)
        self.assertTrue(wait_until(lambda: self.d.window_of(self.app.pid), 20))
        self.win = self.d.window_of(self.app.pid)["number"]

    def tearDown(self):
        self.d.close()

    def entry_text(self):
        texts = [json.loads(l)["text"] for l in self.lines.snapshot() if l.startswith("{\"text\"")]
        return texts[-1] if texts else ""

    def test_pasted_text_arrives_keys_type_and_the_users_clipboard_is_put_back(self):
        user = "the user's own ✓ clipboard"
        owner = self.d.adopt(subprocess.Popen(["/usr/bin/python3", CLIPBOARD, "--own", user], env=self.env,
                                              stdin=subprocess.PIPE, stdout=subprocess.PIPE))
        self.assertEqual(owner.stdout.readline().strip(), b"owned")
        self.assertEqual(clipboard(self.env), user)
        s = Session([HELPER, "stream", str(self.win)], self.env)
        try:
            s.wait_records(1)
            text = "héllo wörld — ✓ 日本"
            s.send({"type": "text", "text": text})
            self.assertTrue(wait_until(lambda: self.entry_text() == text, 15), self.entry_text())
            # "Z" names the Z key (without Shift: z); the others no key of the layout (pasted).
            for ch in "aé✓Zß":
                s.send({"type": "key", "key": ch})
            self.assertTrue(wait_until(lambda: self.entry_text() == text + "aé✓zß", 15), self.entry_text())
            # Put back after the burst.
            self.assertTrue(wait_until(lambda: clipboard(self.env) == user, 15), clipboard(self.env))
        finally:
            status, _ = s.close()
        self.assertEqual(status, 0)
        # The contents outlive the helper's session (a keeper serves them), and
        # the user's own program is no longer needed for them.
        owner.stdin.close()
        owner.wait(10)
        self.assertEqual(clipboard(self.env), user)


class WithoutTheExtension(unittest.TestCase):
    def test_displays_stream_the_missing_parts_are_named_and_the_extension_installed(self):
        with GnomeDesktop(extension=False) as d:
            status, windows, err = helper_json(d.env, "windows")
            self.assertEqual((status, windows), (0, []))
            self.assertIn("lumaric-windows@lumaric is not running", err)
            self.assertIn("installed and enabled for this user now: log out and in once", err)
            # Installed into the user's extensions and enabled in the settings.
            installed = os.path.join(d.env["XDG_DATA_HOME"], "gnome-shell", "extensions", "lumaric-windows@lumaric")
            with open(os.path.join(installed, "metadata.json")) as f:
                self.assertEqual(json.load(f)["uuid"], "lumaric-windows@lumaric")
            enabled = subprocess.run(["gsettings", "get", "org.gnome.shell", "enabled-extensions"], env=d.env,
                                     capture_output=True, text=True).stdout
            self.assertIn("'lumaric-windows@lumaric'", enabled)
            # Said once: the next run finds it waiting for a login.
            status, windows, err = helper_json(d.env, "windows")
            self.assertIn("(installed and enabled: log out and in once)", err)
            s = Session([HELPER, "display"], d.env)
            try:
                r = s.wait_records(1)[0]
                self.assertEqual((r.kind, r.w, r.h), (0, 1024, 768))
            finally:
                status, _ = s.close()
            self.assertEqual(status, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
