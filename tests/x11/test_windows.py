"""`windows` and `windows all` on a real X server with openbox."""
import json
import os
import unittest

from desktop import VirtualDesktop
from x11_checks import by_id, frame_of, helper_json


class WindowListTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = VirtualDesktop().__enter__()
        cls.addClassCleanup(cls.d.close)
        d = cls.d
        cls.plain, cls.plain_id = d.window(title="Plain wïndow", klass="lumaric-plain", size="400x300",
                                           pos="60,80", settle=0)
        cls.nopid, cls.nopid_id = d.window(title="No pid", klass="lumaric-nopid", size="300x200", pos="500,90",
                                           pid=False, settle=0)
        cls.dock, cls.dock_id = d.window(title="Dock", klass="lumaric-dock", type="dock", size="640x70",
                                         pos="0,0", settle=0)
        cls.above, cls.above_id = d.window(title="Above", klass="lumaric-above", type="above", size="240x160",
                                           pos="700,400", settle=0.6)
        cls.plain_list = helper_json(d, "windows")
        cls.all_list = helper_json(d, "windows", "all")

    def test_plain_window_has_id_pid_owner_title_and_frame(self):
        e = by_id(self.plain_list, self.plain_id)
        self.assertIsNotNone(e, self.plain_list)
        self.assertEqual(e["pid"], self.plain.pid)
        self.assertEqual(e["owner"], "lumaric-plain")
        self.assertEqual(e["bundle"], "lumaric-plain")
        self.assertEqual(e["name"], "Plain wïndow")
        self.assertEqual(e["layer"], 0)
        frame = frame_of(self.d, self.plain_id)
        self.assertEqual({k: e[k] for k in "xywh"}, frame)
        # openbox decorates the window: the frame is larger than the client.
        self.assertGreater(e["h"], 300)

    def test_pid_comes_from_x_resource_without_net_wm_pid(self):
        e = by_id(self.plain_list, self.nopid_id)
        self.assertIsNotNone(e, self.plain_list)
        self.assertEqual(e["pid"], self.nopid.pid)
        self.assertEqual(e["owner"], "lumaric-nopid")

    def test_other_layers_only_with_all(self):
        for window, layer in ((self.dock_id, 20), (self.above_id, 3)):
            with self.subTest(window=window):
                self.assertIsNone(by_id(self.plain_list, window))
                e = by_id(self.all_list, window)
                self.assertIsNotNone(e, self.all_list)
                self.assertEqual(e["layer"], layer)
        plain_ids = [e["id"] for e in self.plain_list]
        self.assertEqual([e["id"] for e in self.all_list if e["layer"] == 0], plain_ids)

    def test_front_to_back_order(self):
        # The last mapped normal window is in front of the first.
        ids = [e["id"] for e in self.plain_list]
        self.assertLess(ids.index(self.nopid_id), ids.index(self.plain_id))
        self.d.run(["xdotool", "windowactivate", "--sync", str(self.plain_id)], check=False)
        self.d.run(["xdotool", "sleep", "0.3"])
        ids = [e["id"] for e in helper_json(self.d, "windows")]
        self.assertLess(ids.index(self.plain_id), ids.index(self.nopid_id))

    def test_minimized_and_closed_windows_leave_the_list(self):
        p, wid = self.d.window(title="Short lived", klass="lumaric-short", size="200x150", pos="300,300")
        self.assertIsNotNone(by_id(helper_json(self.d, "windows"), wid))
        self.d.run(["xdotool", "windowminimize", "--sync", str(wid)])
        self.assertIsNone(by_id(helper_json(self.d, "windows", "all"), wid))
        self.d.close_window(p)
        self.assertIsNone(by_id(helper_json(self.d, "windows", "all"), wid))


DESKTOP_ENTRY = "[Desktop Entry]\nType=Application\nExec=true\n"


class OwnerNameTest(unittest.TestCase):
    """Owner name and bundle id: desktop entry, else WM_CLASS, else the process name."""

    # (case, WM_CLASS, desktop files {file name: extra lines}, property change after mapping,
    #  expected owner, expected bundle)
    CASES = [
        ("StartupWMClass", "lumaric-swc", {"lumaric-swc-app.desktop": "Name=Swc App\nStartupWMClass=lumaric-swc\n"},
         None, "Swc App", "lumaric-swc-app"),
        ("file name", "LumaricFile", {"lumaricfile.desktop": "Name=File App\n"}, None, "File App", "lumaricfile"),
        ("GTK application id", "lumaric-gtk", {"org.lumaric.Gtk.desktop": "Name=Gtk App\n"},
         ["-f", "_GTK_APPLICATION_ID", "8u", "-set", "_GTK_APPLICATION_ID", "org.lumaric.Gtk"],
         "Gtk App", "org.lumaric.Gtk"),
        ("WM_CLASS only", "lumaric-bare", {}, None, "lumaric-bare", "lumaric-bare"),
        ("process name", "lumaric-gone", {}, ["-remove", "WM_CLASS"], "fixture-window", ""),
    ]

    def test_owner_and_bundle(self):
        with VirtualDesktop() as d:
            apps = os.path.join(d.tmp, ".local", "share", "applications")
            os.makedirs(apps)
            windows = []
            for i, (case, klass, files, change, owner, bundle) in enumerate(self.CASES):
                for name, lines in files.items():
                    with open(os.path.join(apps, name), "w") as f:
                        f.write(DESKTOP_ENTRY + lines)
                _, wid = d.window(title=case, klass=klass, size="200x150", pos="%d,%d" % (40 + 60 * i, 40 + 40 * i),
                                  settle=0)
                if change:
                    d.run(["xprop", "-id", str(wid)] + change)
                windows.append(wid)
            d.run(["xdotool", "sleep", "0.5"])
            listed = helper_json(d, "windows")
            for (case, _, _, _, owner, bundle), wid in zip(self.CASES, windows):
                with self.subTest(case=case):
                    e = by_id(listed, wid)
                    self.assertIsNotNone(e, listed)
                    self.assertEqual((e["owner"], e["bundle"]), (owner, bundle))


class TitleEncodingTest(unittest.TestCase):
    """Titles are decoded by their property's type; bytes that do not decode
    become U+FFFD and never cost the answer."""

    # (case, fixture-window arguments, expected "name")
    CASES = [
        ("_NET_WM_NAME with bad UTF-8", ["--title-hex", (b"caf\xe9 \xe2\x82 ok").hex()],
         "caf\ufffd \ufffd ok"),
        ("_NET_WM_NAME with a surrogate", ["--title-hex", (b"a\xed\xa0\x80b").hex()], "a\ufffd\ufffd\ufffdb"),
        ("WM_NAME STRING in Latin-1", ["--no-net-name", "--title-hex", (b"caf\xe9").hex()], "caf\u00e9"),
        ("WM_NAME COMPOUND_TEXT, JIS X 0208", ["--no-net-name", "--name-type", "COMPOUND_TEXT", "--title-hex",
                                               (b"\x1b$(BF|K\\\x1b(B ok").hex()], "\u65e5\u672c ok"),
        ("WM_NAME COMPOUND_TEXT, Greek and Latin-1", ["--no-net-name", "--name-type", "COMPOUND_TEXT",
                                                      "--title-hex", (b"\xe9 \x1b-F\xe1\xe2").hex()],
         "\u00e9 \u03b1\u03b2"),
        ("WM_NAME COMPOUND_TEXT with bad bytes", ["--no-net-name", "--name-type", "COMPOUND_TEXT", "--title-hex",
                                                  (b"ab\x01\x1b$)Z\xa1\xa1").hex()], "ab\ufffd\ufffd"),
        ("WM_NAME UTF8_STRING with bad UTF-8", ["--no-net-name", "--name-type", "UTF8_STRING", "--title-hex",
                                                (b"x\xffy").hex()], "x\ufffdy"),
    ]

    def test_each_encoding_in_one_valid_answer(self):
        with VirtualDesktop() as d:
            windows = []
            for i, (case, extra, want) in enumerate(self.CASES):
                _, wid = d.window(klass="lumaric-title-%d" % i, size="200x120", pos="%d,%d" % (40 + 60 * i, 60),
                                  settle=0, extra=extra)
                windows.append((case, wid, want))
            _, plain_id = d.window(title="Plain", klass="lumaric-title-plain", size="200x120", pos="700,400")
            r = d.helper("windows")
            self.assertEqual(r.returncode, 0, r.stderr)
            lines = r.stdout.split(b"\n")
            self.assertEqual(lines[-1], b"", r.stdout)
            self.assertEqual(len(lines), 2, r.stdout)  # one line and its line feed
            listed = json.loads(lines[0].decode("utf-8"))  # strict: the line is valid UTF-8
            self.assertIsNotNone(by_id(listed, plain_id))
            for case, wid, want in windows:
                with self.subTest(case=case):
                    e = by_id(listed, wid)
                    self.assertIsNotNone(e, listed)
                    self.assertEqual(e["name"], want)


if __name__ == "__main__":
    unittest.main(warnings="ignore")
