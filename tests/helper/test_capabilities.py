"""What a session does when the desktop lacks a capability: a clear answer
instead of a failure at run time (simulated backend, capabilities switched
off in the world file)."""
import time
import unittest

from sim_session import SimSession

WORLD = {
    "displays": [{"id": 1, "bounds": [0, 0, 1280, 800], "main": True}],
    "windows": [{"number": 42, "layer": 0, "ownerPid": 501, "ownerName": "Editor",
                 "bounds": {"X": 100, "Y": 80, "Width": 800, "Height": 600}}],
    "apps": [{"pid": 501, "name": "Editor", "frontmost": True}],
    "pointer": [10, 10],
}


def Session(caps, *args):
    return SimSession({**WORLD, "capabilities": caps}, *args)


def finish(s):
    """Ends the session (by the end of its input; "watch" ends only with its
    parent, so it is killed) and returns its status."""
    if s.args[0] == "watch":
        s.stop()
        return None
    try:
        status = s.close()
    finally:
        s.stop()
    return status


class Capture(unittest.TestCase):
    def test_a_session_without_its_capture_fails_at_start_with_the_reason(self):
        cases = [
            ({"windowCapture": False}, ["stream", "42"], "start failed: window capture is not available on this desktop"),
            ({"displayCapture": False}, ["display", "1"], "start failed: display capture is not available on this desktop"),
        ]
        for caps, args, line in cases:
            with self.subTest(args=args):
                s = Session(caps, *args)
                try:
                    status = s.proc.wait(timeout=10)
                finally:
                    s.stop()
                self.assertEqual(status, 3)
                self.assertIn(line, s.lines())

    def test_the_other_capture_still_works(self):
        s = Session({"windowCapture": False}, "display", "1")
        try:
            time.sleep(0.5)
            self.assertIsNone(s.proc.poll(), s.lines())
        finally:
            self.assertEqual(finish(s), 0)


class Pointer(unittest.TestCase):
    def test_cursor_lines_only_where_the_pointer_can_be_read(self):
        for readable in (True, False):
            with self.subTest(pointerLocation=readable):
                s = Session({"pointerLocation": readable}, "display", "1")
                try:
                    # The pointer moves by a posted event; a readable pointer is reported.
                    for x in (0.2, 0.4, 0.6):
                        s.send({"type": "move", "x": x, "y": 0.5})
                        time.sleep(0.1)
                    seen = s.wait_line(lambda l: l.startswith("@cursor "), timeout=2 if readable else 1)
                finally:
                    finish(s)
                self.assertEqual(seen, readable, s.lines())


class Text(unittest.TestCase):
    def test_text_is_typed_where_there_is_no_clipboard(self):
        for clipboard in (True, False):
            with self.subTest(clipboard=clipboard):
                s = Session({"clipboard": clipboard}, "stream", "42")
                try:
                    time.sleep(0.3)
                    s.send({"type": "text", "text": "h\u00e9"})
                    time.sleep(1.0)
                    log = s.log()
                finally:
                    finish(s)
                typed = [e.get("character") for e in log if e["what"] == "event" and e.get("type") == "keyDown"
                         and e.get("character") is not None]
                pasted = [e for e in log if e["what"] == "pasteboardSet" and e.get("value") == "h\u00e9"]
                if clipboard:
                    self.assertEqual(len(pasted), 1, log)
                    self.assertEqual(typed, [])
                else:
                    self.assertEqual(pasted, [])
                    self.assertEqual(typed, [ord("h"), ord("\u00e9")], log)
                    self.assertFalse([e for e in log if e["what"].startswith("pasteboard")], log)


class Notes(unittest.TestCase):
    def test_what_cannot_be_done_is_said_once(self):
        cases = [
            ({"inputInjection": False}, ["stream", "42"],
             "input: this desktop takes no synthetic input; taps, keys and text are ignored"),
            ({"globalWindowList": False}, ["watch"],
             "watch: this desktop does not list other applications' windows; only the windows it lists are reported"),
        ]
        for caps, args, line in cases:
            with self.subTest(args=args):
                s = Session(caps, *args)
                try:
                    self.assertTrue(s.wait_line(lambda l: l == line), s.lines())
                finally:
                    finish(s)
                self.assertEqual(s.lines().count(line), 1)
                # With the capability there is no such line.
                t = Session({}, *args)
                try:
                    time.sleep(0.5)
                finally:
                    finish(t)
                self.assertNotIn(line, t.lines())


if __name__ == "__main__":
    unittest.main()
