"""A GTK application on sway, streamed: tapped, and text from the phone typed
into it, pasted through the Wayland clipboard (wlr-data-control) with the
user's clipboard the same afterwards, and characters the US layout lacks typed
on spare key codes of the helper's keymap."""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "stream"))

from desktop import HELPER, wait_until  # noqa: E402
from records import Session  # noqa: E402
from sway import SwayDesktop  # noqa: E402
from test_session import Lines  # noqa: E402

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")
GTK_ENTRY = os.path.join(SOURCE, "tests", "support", "gtk_entry.py")
GTK_APP = os.path.join(SOURCE, "tests", "fixtures", "a11y_gtk.py")


def paste(env):
    r = subprocess.run(["wl-paste", "--no-newline"], env=env, capture_output=True, timeout=10)
    return r.stdout.decode() if r.returncode == 0 else None


class TextIntoGtk(unittest.TestCase):
    def setUp(self):
        self.d = SwayDesktop()
        self.env = dict(self.d.env, GDK_BACKEND="wayland", NO_AT_BRIDGE="1")
        # The entry takes the focus once the seat has a keyboard: the helper's.
        self.app, self.con = self.d.start(["/usr/bin/python3", GTK_ENTRY], env=self.env)
        self.lines = Lines(self.app)

    def tearDown(self):
        self.d.close()

    def entry_text(self):
        texts = [json.loads(l)["text"] for l in self.lines.snapshot() if l.startswith("{\"text\"")]
        return texts[-1] if texts else ""

    def test_pasted_text_arrives_and_the_users_clipboard_is_put_back(self):
        user = "the user's own ✓ clipboard"
        # The user's clipboard, held by wl-copy until something replaces it.
        self.d.adopt(subprocess.Popen(["wl-copy", "--foreground", user], env=self.env))
        self.assertTrue(wait_until(lambda: paste(self.env) == user, 10))
        s = Session([HELPER, "stream", str(self.con)], self.env)
        try:
            s.wait_records(1)
            text = "héllo wörld — ✓ 日本"
            s.send({"type": "text", "text": text})
            self.assertTrue(wait_until(lambda: self.entry_text() == text, 10), self.entry_text())
            # Put back 1.2 s after the burst.
            self.assertTrue(wait_until(lambda: paste(self.env) == user, 10), paste(self.env))
        finally:
            s.close()

    def test_characters_without_a_key_are_typed(self):
        s = Session([HELPER, "stream", str(self.con)], self.env)
        try:
            s.wait_records(1)
            # "Z" names the Z key (without Shift: z); the others no key of the layout.
            for ch in "aé✓Zß€":
                s.send({"type": "key", "key": ch})
            self.assertTrue(wait_until(lambda: self.entry_text() == "aé✓zß€", 10), self.entry_text())
        finally:
            s.close()


class TapIntoGtk(unittest.TestCase):
    def test_a_tap_on_the_button_clicks_it(self):
        with SwayDesktop() as d:
            env = dict(d.env, GDK_BACKEND="wayland", NO_AT_BRIDGE="1")
            app, con = d.start(["/usr/bin/python3", GTK_APP, "--layout", "small", "--class", "lumaric-tap",
                                "--size", "300x200"], env=env)
            lines = Lines(app)
            lines.wait(lambda l: '"ready"' in l, 20)
            d.place(con, 200, 150, 300, 200)
            # The small layout's button fills the bottom of the window: its
            # middle, as a fraction of the frame the helper taps in.
            v = next(v for v in d.views() if v["id"] == con)
            title = v["deco_rect"]["height"]
            frame_h = v["rect"]["height"] + title
            s = Session([HELPER, "stream", str(con)], env)
            try:
                s.wait_records(1)
                s.send({"type": "tap", "x": 0.5, "y": (title + 175) / frame_h})
                lines.wait(lambda l: '"clicked"' in l, 10)
            finally:
                s.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
