"""The helper's command line on the simulated backend: dispatch, usage texts,
exit statuses, one-shot answers and world files."""
import json
import os
import subprocess
import tempfile
import unittest

from desktop import HELPER, HELPER_SIM

FIXTURES = os.environ.get("LUMARIC_FIXTURES", os.path.join(os.path.dirname(__file__), "..", "fixtures"))
DESKTOP = os.path.join(FIXTURES, "world-desktop.json")
GENERAL = ("usage: lumaric-helper perms|prompt-perms|windows|displays|watch|stream <id> [fps]|display <id> [fps]|"
           "open-submit <url> <bundles> [delay]\n")


def run(*args, world=None, log=None, timeout=20):
    cmd = list(HELPER_SIM)
    if world:
        cmd += ["--world", world]
    if log:
        cmd += ["--log", log]
    return subprocess.run(cmd + list(args), capture_output=True, timeout=timeout)


def write_world(obj):
    f = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    json.dump(obj, f) if not isinstance(obj, str) else f.write(obj)
    f.close()
    return f.name


class UsageTexts(unittest.TestCase):
    def test_usage_errors(self):
        stream = "usage: stream <windowId> [fps]\n"
        cases = [
            ([], GENERAL),
            ([""], GENERAL),
            (["Perms"], GENERAL),
            (["perms "], GENERAL),
            (["perms", "extra"], None),  # extra arguments are ignored
            (["windowsall"], GENERAL),
            (["\u7a97\u53e3"], GENERAL),
            (["x" * 100000], GENERAL),
            (["stream"], stream),
            (["stream", ""], stream),
            (["stream", "abc"], stream),
            (["stream", "-1"], stream),
            (["stream", "4294967296"], stream),
            (["stream", " 42"], stream),
            (["stream", "9" * 5000], stream),
            (["focusinfo"], "usage: focusinfo <pid>\n"),
            (["focusinfo", ""], "usage: focusinfo <pid>\n"),
            (["focusinfo", "2147483648"], "usage: focusinfo <pid>\n"),
            (["open-submit"], "usage: open-submit <url> <bundleIds> [delay]\n"),
            (["open-submit", "https://example.invalid"], "usage: open-submit <url> <bundleIds> [delay]\n"),
            (["open-submit", "not a url", "org.example.App"], "usage: open-submit <url> <bundleIds> [delay]\n"),
        ]
        for args, text in cases:
            with self.subTest(args=[a[:20] for a in args]):
                r = run(*args)
                if text is None:
                    self.assertEqual(r.returncode, 0)
                    continue
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode(), text)
                self.assertEqual(r.stdout, b"")

    def test_appicon_usage_is_an_answer(self):
        for args in (["appicon"], ["appicon", "org.example.App"]):
            r = run(*args)
            self.assertEqual(r.returncode, 0)
            self.assertEqual(json.loads(r.stdout), {"error": "usage: appicon <bundle> <out.png> [size]"})
            self.assertEqual(r.stderr, b"")


class OneShotAnswers(unittest.TestCase):
    def test_open_submit_answers_byte_for_byte(self):
        apps = [{"pid": 701, "bundleId": "org.example.Chat", "frontmost": False},
                {"pid": 702, "name": "No id", "frontmost": True}]
        cases = [
            ({"permissions": {"ax": False}}, ["org.example.Chat"],
             '{"error":"Mac 还没授予「辅助功能」权限","ok":false}\n'),
            ({"locked": True}, ["org.example.Chat"], '{"error":"Mac 锁屏中","ok":false}\n'),
            ({}, ["org.example.Chat", "0"], '{"error":"app not running","ok":false}\n'),
            ({"apps": apps}, [",org.example.Chat,", "0.05"], '{"front":"org.example.Chat","ok":true}\n'),
            ({"apps": apps, "timeline": [{"at": 100, "apps": apps}]}, ["org.example.Chat", "0.05"],
             '{"error":"没能把 app 切到前台（当前：）","ok":false}\n'),
        ]
        for world, args, answer in cases:
            with self.subTest(world=world, args=args):
                path = write_world(world)
                try:
                    r = run("open-submit", "lumarictest://x", *args, world=path)
                finally:
                    os.unlink(path)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                # nlohmann's compact form orders members by name.
                self.assertEqual(r.stdout, answer.encode("utf-8"))

    def test_answers_are_one_line_of_compact_json(self):
        for args in (["perms"], ["displays"], ["windows"], ["windows", "all"], ["prompt-perms"]):
            with self.subTest(args=args):
                r = run(*args, world=DESKTOP)
                self.assertEqual(r.returncode, 0)
                self.assertTrue(r.stdout.endswith(b"\n") and not r.stdout.endswith(b"\n\n"))
                self.assertEqual(r.stdout.count(b"\n"), 1)
                self.assertNotIn(b" ", r.stdout.replace(b"Text Editor", b"").replace(b"Window Server", b"")
                                 .replace(b"owner has exited", b""))
                json.loads(r.stdout)

    def test_windows_and_windows_all(self):
        plain = json.loads(run("windows", world=DESKTOP).stdout)
        every = json.loads(run("windows", "all", world=DESKTOP).stdout)
        other = json.loads(run("windows", "everything", world=DESKTOP).stdout)
        self.assertEqual([w["id"] for w in plain], [42, 44, 45])
        self.assertEqual([w["id"] for w in every], [91, 42, 44, 45])
        self.assertEqual(other, plain)
        self.assertEqual(set(every[0]), {"id", "owner", "name", "layer", "pid", "bundle", "x", "y", "w", "h"})

    def test_perms_and_prompt(self):
        with tempfile.NamedTemporaryFile(suffix=".log") as log:
            world = write_world({"permissions": {"screen": False, "ax": False, "grantOnRequest": True}, "locked": True})
            try:
                self.assertEqual(json.loads(run("perms", world=world).stdout), {"screen": False, "ax": False, "locked": True})
                r = run("prompt-perms", world=world, log=log.name)
                self.assertEqual(json.loads(r.stdout), {"screen": True, "ax": True})
                with open(log.name) as f:
                    whats = [json.loads(l)["what"] for l in f]
                self.assertEqual(whats, ["requestScreenCapture", "accessibilityPrompt"])
            finally:
                os.unlink(world)

    def test_displays(self):
        d = json.loads(run("displays", world=DESKTOP).stdout)
        self.assertEqual(d, [
            {"id": 1, "x": 0, "y": 0, "w": 1512, "h": 982, "scale": 2.0, "main": True},
            {"id": 7, "x": 1512, "y": 0, "w": 1920, "h": 1080, "scale": 1.0, "main": False},
        ])
        self.assertEqual(run("displays").stdout, b"[]\n")

    def test_display_bounds_out_of_the_integer_range_answer_its_bounds(self):
        world = write_world({"displays": [{"id": 1, "bounds": [-1e300, 2.9, 1e19, 9.3e18], "main": True}]})
        try:
            d = json.loads(run("displays", world=world).stdout)
        finally:
            os.unlink(world)
        self.assertEqual([(e["x"], e["y"], e["w"], e["h"]) for e in d],
                         [(-2**63, 2, 2**63 - 1, 2**63 - 1)])


class WatchCommand(unittest.TestCase):
    def test_reports_dialogs_and_ends_when_the_parent_changes(self):
        dialog = {"number": 300, "layer": 0, "ownerName": "Keyring", "name": "Unlock",
                  "bounds": {"X": 10, "Y": 10, "Width": 420, "Height": 180}}
        world = write_world({
            "parentPid": 4242,
            "timeline": [
                {"at": 700, "windows": [dialog]},
                {"at": 2100, "windows": []},
                {"at": 2800, "parentPid": 777},   # adopted by a subreaper, not process 1
            ],
        })
        try:
            r = run("watch", "Other,,Keyring", world=world)
        finally:
            os.unlink(world)
        self.assertEqual(r.returncode, 0)
        lines = [json.loads(l) for l in r.stdout.decode().splitlines()]
        self.assertEqual(lines, [
            {"windowId": 300, "owner": "Keyring", "title": "Unlock", "w": 420, "h": 180},
            {"gone": 300},
        ])


class EndOfSession(unittest.TestCase):
    def test_status_and_message_agree(self):
        # Input already at its end and a start that fails race to end the
        # session: whichever comes first decides both the line and the status.
        # Repeated, since the order differs from run to run.
        for args, line in ((["display"], b"start failed: display not found\n"),
                           (["stream", "12345"], b"start failed: window not found\n")):
            for i in range(30):
                with self.subTest(args=args, run=i):
                    r = subprocess.run(HELPER_SIM + args, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
                    # Event lines ("@front" of the session's first second) may come first.
                    rest = b"".join(l for l in r.stderr.splitlines(keepends=True) if not l.startswith(b"@"))
                    self.assertIn((r.returncode, rest), ((0, b""), (3, line)))


class NoDesktop(unittest.TestCase):
    """Without an X display the answers stay those of an empty desktop, and
    standard error says once why."""

    def test_answers_and_reason(self):
        cases = [
            ({}, "no X11 display (DISPLAY is not set)\n"),
            ({"XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": "wayland-9"},
             'no Wayland compositor answers on "wayland-9" in this Wayland session: answering as an empty desktop\n'),
            # Never XWayland in a Wayland session.
            ({"XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": "wayland-9", "DISPLAY": ":97"},
             'no Wayland compositor answers on "wayland-9" in this Wayland session: answering as an empty desktop\n'),
            ({"DISPLAY": ":97"}, 'no X11 display: cannot open display ":97"\n'),
        ]
        base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE")}
        for extra, reason in cases:
            with self.subTest(env=extra):
                env = dict(base, **extra)
                r = subprocess.run([HELPER, "windows"], capture_output=True, timeout=20, env=env)
                self.assertEqual((r.returncode, r.stdout, r.stderr.decode()), (0, b"[]\n", reason))
                r = subprocess.run([HELPER, "displays"], capture_output=True, timeout=20, env=env)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stderr.decode(), reason)


class WorldFiles(unittest.TestCase):
    def test_bad_worlds_give_one_line_naming_the_file(self):
        cases = [
            ("{", "not valid JSON"),
            ("[]", "the world must be a JSON object"),
            ({"displays": [{"id": 1, "bounds": [0, 0, 10]}]}, "displays[0].bounds must be an array of four numbers"),
            ({"displays": [{"id": -1, "bounds": [0, 0, 10, 10]}]}, "displays[0].id must be an unsigned 32-bit integer"),
            ({"windows": [{"number": 1, "color": "red"}]}, "windows[0].color must be six hex digits RRGGBB"),
            ({"windwos": []}, 'unknown member "windwos"'),
            ({"timeline": [{"windows": []}]}, 'timeline[0] must be an object with an integer "at"'),
            ({"timeline": [{"at": 5, "pointer": [1]}]}, "pointer must be an array of two numbers"),
        ]
        # Every boolean member, given a value of another type.
        display = {"id": 1, "bounds": [0, 0, 10, 10]}
        for wrong in ("yes", 1, None, [True], {}):
            cases += [
                ({"displays": [dict(display, main=wrong)]}, "displays[0].main must be a boolean"),
                ({"displays": [dict(display, modes=[{"width": 10, "height": 10, "usable": wrong}])]},
                 "displays[0].modes[0].usable must be a boolean"),
                ({"apps": [{"pid": 5, "frontmost": wrong}]}, "apps[0].frontmost must be a boolean"),
                ({"power": {"assertionFails": wrong}}, "power.assertionFails must be a boolean"),
                ({"windows": [{"number": 3, "desktop": wrong}]}, "windows[0].desktop must be a boolean"),
                ({"permissions": {"screen": wrong}}, "permissions.screen must be a boolean"),
                ({"capabilities": {"clipboard": wrong}}, "capabilities.clipboard must be a boolean"),
                ({"timeline": [{"at": 5, "apps": [{"pid": 5, "frontmost": wrong}]}]},
                 "apps[0].frontmost must be a boolean"),
            ]
        cases.append(({"power": {"modeSwitchError": "-1"}}, "power.modeSwitchError must be an integer"))
        # Mode sizes are the default pixel sizes, which are integers: out of their range they are refused.
        for k, v in (("width", 1e93), ("height", -1), ("width", 1000000.5)):
            mode = dict({"width": 10, "height": 10}, **{k: v})
            cases.append(({"displays": [dict(display, modes=[mode])]},
                          f"displays[0].modes[0].{k} must be between 0 and 1000000"))
        for content, message in cases:
            with self.subTest(message=message):
                path = write_world(content)
                try:
                    r = run("perms", world=path)
                finally:
                    os.unlink(path)
                self.assertEqual(r.returncode, 1)
                err = r.stderr.decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith(path + ": "), err)
                self.assertIn(message, err)
                self.assertEqual(r.stdout, b"")

    def test_missing_world_file(self):
        r = run("perms", world="/nonexistent/world.json")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(), "/nonexistent/world.json: cannot be read\n")


if __name__ == "__main__":
    unittest.main()
