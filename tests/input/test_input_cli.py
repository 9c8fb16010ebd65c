"""Input commands through the helper's streaming sessions on the simulated
backend: commands written on standard input, events read from the log."""
import signal
import time
import unittest

from sim_session import SimSession

BEFORE = [[["text/plain;charset=utf-8", "mine"], ["text/html", "<i>mine</i>"]]]
WORLD = {
    "displays": [{"id": 1, "bounds": [0, 0, 1920, 1080], "main": True}],
    "windows": [
        {"number": 42, "layer": 0, "ownerPid": 501, "ownerName": "Editor",
         "bounds": {"X": 100, "Y": 80, "Width": 800, "Height": 600}},
    ],
    "apps": [{"pid": 501, "name": "Editor", "frontmost": True}],
    "pasteboard": BEFORE,
}


def Session(*args, world_changes=None, records=False):
    return SimSession({**WORLD, **(world_changes or {})}, *args, records=records)


def events(log):
    return [e for e in log if e["what"] == "event"]


def short(e):
    if e["type"] in ("keyDown", "keyUp"):
        return f'{e["type"]} {e["key"] or e.get("character")} f{e["flags"]}'
    return f'{e["type"]} {e["x"]:g},{e["y"]:g} c{e["clickState"]} f{e["flags"]}'


def kinds(log):
    return [e["what"] for e in log if e["what"] != "event" and e["what"] not in ("userActivity", "preventDisplaySleep")]


class DisplaySession(unittest.TestCase):
    def setUp(self):
        self.s = Session("display")
        self.addCleanup(self.s.stop)
        # The pointer reads the display bounds, known once the capture has started.
        deadline = time.monotonic() + 10
        while not any(l.startswith("@cursor") for l in self.s.err) and time.monotonic() < deadline:
            time.sleep(0.02)

    def test_commands_in_order_and_everything_put_back_at_the_end_of_input(self):
        self.s.send({"type": "tap", "x": 0.5, "y": 0.25, "count": 2},
                    {"type": "text", "text": "h\u00e9"},
                    {"type": "key", "key": "Enter", "mods": ["shift"]},
                    {"type": "keyx", "code": "KeyQ", "phase": "down"},
                    {"type": "down", "x": 0.1, "y": 0.1},
                    {"type": "scroll", "x": 0.5, "y": 0.5, "dy": 2.5, "dx": -2.5},
                    {"type": "nothing"})
        self.assertEqual(self.s.close(), 0)
        log = self.s.log()
        ev = [short(e) for e in events(log) if e["type"] != "scrollWheel"]
        self.assertEqual(ev, [
            "mouseMoved 960,270 c1 f0", "leftMouseDown 960,270 c2 f0", "leftMouseUp 960,270 c2 f0",
            "keyDown KeyV f1048576", "keyUp KeyV f1048576",
            "keyDown Enter f131072", "keyUp Enter f131072",
            "keyDown KeyQ f0",
            "mouseMoved 192,108 c1 f0", "leftMouseDown 192,108 c1 f0",
            "mouseMoved 960,540 c1 f0",
            # the end of input: what is still pressed is released
            "keyUp KeyQ f0", "leftMouseUp 960,540 c1 f0",
        ])
        scroll = [e for e in events(log) if e["type"] == "scrollWheel"]
        self.assertEqual([(e["wheel1"], e["wheel2"]) for e in scroll], [(3, -3)])
        tap = events(log)[:3]
        self.assertGreaterEqual(tap[2]["t"] - tap[1]["t"], 20)
        sets = [e for e in log if e["what"] == "pasteboardSet"]
        self.assertEqual(sets[0]["value"], "h\u00e9")
        # The paste's restore was still waiting: it runs at once, then the pasteboard is persisted.
        self.assertEqual(kinds(log)[-4:], ["pasteboardClear", "pasteboardWrite", "pasteboardGuard",
                                           "pasteboardPersist"])
        self.assertEqual([e for e in log if e["what"] == "pasteboardWrite"][-1]["items"], BEFORE)

    def test_clipboard_is_answered_with_its_text(self):
        self.s.send({"type": "clipboard"})
        deadline = time.monotonic() + 10
        while not any(l.startswith("@clipboard") for l in self.s.err) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual([l.rstrip("\n") for l in self.s.err if l.startswith("@clipboard")], ['@clipboard {"text":"mine"}'])

    def test_sigterm_releases_and_restores_then_ends_by_the_signal(self):
        self.s.send({"type": "text", "text": "x"}, {"type": "keyx", "code": "ShiftLeft", "key": "a", "phase": "down"},
                    {"type": "button", "button": "right", "phase": "down", "x": 0.5, "y": 0.5})
        self.assertTrue(self.s.wait_for(lambda log: any(e.get("type") == "rightMouseDown" for e in log)))
        self.s.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.s.proc.wait(timeout=10), -signal.SIGTERM)
        log = self.s.log()
        self.assertEqual([short(e) for e in events(log)][-2:], ["keyUp KeyA f0", "rightMouseUp 960,540 c1 f0"])
        self.assertEqual(kinds(log)[-4:], ["pasteboardClear", "pasteboardWrite", "pasteboardGuard",
                                           "pasteboardPersist"])


class WindowSession(unittest.TestCase):
    def test_taps_land_in_the_window_and_sigterm_ends_with_status_0(self):
        s = Session("stream", "42")
        self.addCleanup(s.stop)
        s.send({"type": "tap", "x": 0.5, "y": 0.5}, {"type": "keyx", "code": "KeyA", "phase": "down"})
        self.assertTrue(s.wait_for(lambda log: any(e.get("key") == "KeyA" for e in log)))
        s.proc.send_signal(signal.SIGTERM)
        self.assertEqual(s.proc.wait(timeout=10), 0)
        ev = [short(e) for e in events(s.log())]
        self.assertEqual(ev, ["mouseMoved 500,380 c1 f0", "leftMouseDown 500,380 c1 f0", "leftMouseUp 500,380 c1 f0",
                              "keyDown KeyA f0", "keyUp KeyA f0"])
        self.assertEqual(kinds(s.log())[-1], "pasteboardPersist")

    def test_a_capture_that_stops_releases_and_persists(self):
        # The window closes 360 ms into the session's virtual time: past the 350 ms the start spends
        # switching the target's web accessibility on, so only the tap's pauses get there. The
        # commands go once the capture has started, so that the closing stops a running capture
        # rather than failing its start.
        s = Session("stream", "42", world_changes={"timeline": [{"at": 360, "windows": []}]}, records=True)
        self.addCleanup(s.stop)
        self.assertTrue(s.await_first_record())
        s.send({"type": "keyx", "code": "KeyZ", "phase": "down"}, {"type": "text", "text": "t"},
               {"type": "tap", "x": 0, "y": 0})
        self.assertEqual(s.proc.wait(timeout=10), 2)
        self.assertIn("stopped: ", s.err_text())
        log = s.log()
        self.assertIn("keyUp KeyZ f0", [short(e) for e in events(log)])
        self.assertEqual(kinds(log)[-4:], ["pasteboardClear", "pasteboardWrite", "pasteboardGuard",
                                           "pasteboardPersist"])

    def test_a_failed_start_persists_too(self):
        s = Session("stream", "77")
        self.addCleanup(s.stop)
        self.assertEqual(s.proc.wait(timeout=10), 3)
        self.assertIn("start failed: window not found\n", s.err_text())
        self.assertEqual(kinds(s.log()), ["pasteboardPersist"])


if __name__ == "__main__":
    unittest.main()
