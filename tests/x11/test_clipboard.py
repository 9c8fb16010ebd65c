"""The CLIPBOARD pasteboard of the x11 backend, driven through seam-probe the
way the text injector drives it, and checked with xclip and clip-fixture."""
import json
import os
import select
import signal
import subprocess
import time
import unittest

from desktop import VirtualDesktop, alive, build_path, png_bytes, wait_until
from x11_checks import children, process_facts

PROBE = build_path("tests", "x11", "seam-probe")
FIXTURE = build_path("tests", "x11", "clip-fixture")
PHONE_TEXT = "Grüße aus Köln – ✓ 東京\n"
HINT = "x-kde-passwordManagerHint"
TRANSIENT = "org.nspasteboard.TransientType"


class Probe:
    """seam-probe pasteboard: one command a line, one JSON answer a line."""

    def __init__(self, desktop):
        self.proc = subprocess.Popen([PROBE, "pasteboard"], env=desktop.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        desktop.procs.append(self.proc)
        self.dir = desktop.tmp

    def ask(self, *words):
        self.proc.stdin.write((" ".join(words) + "\n").encode())
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("probe ended during %s" % (words,))
        return json.loads(line)

    def paste(self, text):
        path = os.path.join(self.dir, "phone-text")
        with open(path, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)
        return self.ask("paste", path)

    def finish(self):
        """Closes stdin; returns whether stdout reached its end (nobody else holds it)."""
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        ready, _, _ = select.select([self.proc.stdout], [], [], 5)
        ended = bool(ready) and self.proc.stdout.read() == b""
        self.proc.stdout.close()
        return ended

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=10)
        self.proc.stdout.close()
        self.proc.stdin.close()


def types_of(items):
    return {e["type"]: bytes.fromhex(e["hex"]) for item in items for e in item}


class ClipboardTest(unittest.TestCase):
    def setUp(self):
        self.d = VirtualDesktop(wm=False).__enter__()
        self.others = []  # keepers and guards the probe left, by pid

    def tearDown(self):
        for pid in self.others:
            if alive(pid):
                os.kill(pid, signal.SIGTERM)
        self.d.close()

    # -- helpers -------------------------------------------------------------
    def own_with_xclip(self, target, data):
        path = os.path.join(self.d.tmp, "xclip-in")
        with open(path, "wb") as f:
            f.write(data)
        p = self.d.spawn(["xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", path])
        self.assertTrue(wait_until(lambda: self.read(target) == data), "xclip did not take the clipboard")
        return p

    def read(self, target):
        r = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target], env=self.d.env,
                           capture_output=True, timeout=20)
        return r.stdout if r.returncode == 0 else None

    def fixture_read(self, target):
        """(bytes, 'incr' or 'direct', property type), or None when refused."""
        r = subprocess.run([FIXTURE, "read", target], env=self.d.env, capture_output=True, timeout=20)
        if r.returncode != 0:
            return None
        how, type_ = r.stderr.decode().split()
        return r.stdout, how, type_

    def targets(self):
        out = self.read("TARGETS")
        return out.decode().split() if out is not None else None

    def owner(self, selection="CLIPBOARD"):
        r = subprocess.run([FIXTURE, "owner", selection], env=self.d.env, capture_output=True, text=True, timeout=10)
        window, pid = (int(v) for v in r.stdout.split())
        return window, pid

    def track_owner(self):
        _, pid = self.owner()
        if pid:
            self.others.append(pid)
        return pid

    # -- cases ---------------------------------------------------------------
    def test_save_paste_and_write_back(self):
        """What another client offered is saved, the paste is served with its
        hint and marker, and the write-back serves the saved bytes again."""
        png = png_bytes()
        cases = (("utf-8 text", "UTF8_STRING", "before ✓ paste".encode()),
                 ("png image", "image/png", png),
                 ("file list", "x-special/gnome-copied-files", b"copy\nfile:///tmp/a%20b.txt"))
        for label, target, data in cases:
            with self.subTest(label):
                xclip = self.own_with_xclip(target, data)
                probe = Probe(self.d)
                saved = probe.ask("save")
                self.assertEqual(len(saved), 1, "one item")
                got = types_of(saved)
                self.assertEqual(got.get(target), data)
                self.assertFalse({"TARGETS", "TIMESTAMP", "MULTIPLE"} & set(got), "meta targets are not saved")

                self.assertEqual(probe.paste(PHONE_TEXT), [True, True])
                xclip.wait(timeout=10)  # xclip ends once it lost the selection
                offered = self.targets()
                for t in ("UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "TEXT", "STRING", TRANSIENT, HINT):
                    self.assertIn(t, offered)
                self.assertNotIn(target, offered if target != "UTF8_STRING" else [])
                self.assertEqual(self.read("UTF8_STRING"), PHONE_TEXT.encode())
                self.assertEqual(self.read(HINT), b"secret")
                self.assertEqual(self.read(TRANSIENT), b"")
                self.assertEqual(self.fixture_read("TEXT"), (PHONE_TEXT.encode(), "direct", "UTF8_STRING"))
                # Latin-1 where it can be, '?' for each character it cannot hold.
                self.assertEqual(self.fixture_read("STRING")[0], "Grüße aus Köln ? ? ??\n".encode("latin-1"))
                # Several targets in one request, one refused; the time we took it.
                r = subprocess.run([FIXTURE, "multiple", "UTF8_STRING", "image/x-none", HINT], env=self.d.env,
                                   capture_output=True, text=True, timeout=20)
                self.assertEqual(r.stdout.splitlines(), ["UTF8_STRING %d UTF8_STRING" % len(PHONE_TEXT.encode()),
                                                         "image/x-none refused", HINT + " 6 " + HINT])
                stamp, how, type_ = self.fixture_read("TIMESTAMP")
                self.assertEqual((len(stamp), type_), (4, "INTEGER"))
                self.assertNotEqual(stamp, bytes(4))
                # Our own contents are answered from memory, as declared.
                self.assertEqual(probe.ask("items"), [[{"type": "text/plain;charset=utf-8",
                                                        "hex": PHONE_TEXT.encode().hex()},
                                                       {"type": TRANSIENT, "hex": ""}]])

                self.assertTrue(probe.ask("restore"))
                self.assertEqual(self.read(target), data)
                offered = self.targets()
                self.assertNotIn(HINT, offered)
                self.assertNotIn(TRANSIENT, offered)
                self.assertEqual(types_of(probe.ask("items")), got)
                self.assertTrue(probe.finish())

    def test_large_data_goes_by_incr(self):
        """1 MB of phone text is served by INCR; 3 MB from xclip are read by
        INCR; an offer over the 16 MiB bound is left out."""
        big = ("äbc✓" * 150000)[:600000]  # 1.05 MB of UTF-8
        probe = Probe(self.d)
        self.assertEqual(probe.paste(big), [True, True])
        data, how, type_ = self.fixture_read("UTF8_STRING")
        self.assertEqual((how, type_), ("incr", "UTF8_STRING"))
        self.assertEqual(data, big.encode())
        self.assertGreater(len(data), 1000000)
        self.assertEqual(self.read("text/plain;charset=utf-8"), big.encode())

        blob = os.urandom(3 << 20)
        self.own_with_xclip("application/octet-stream", blob)
        self.assertEqual(self.fixture_read("application/octet-stream")[1], "incr", "xclip sends it by INCR")
        self.assertEqual(types_of(probe.ask("items")), {"application/octet-stream": blob})

        self.own_with_xclip("application/octet-stream", os.urandom((16 << 20) + 4096))
        self.assertIsNone(probe.ask("items"), "the only target is too large: unreadable")
        self.assertTrue(probe.finish())

    def test_empty_and_unreadable_clipboards(self):
        probe = Probe(self.d)
        self.assertEqual(probe.ask("caps"), True)
        self.assertEqual(probe.ask("save"), [], "an empty clipboard is an empty list")
        probe.paste("x")
        self.assertEqual(self.read("UTF8_STRING"), b"x")
        self.assertTrue(probe.ask("restore"))
        self.assertEqual(self.owner(), (0, 0), "writing back nothing leaves no owner")
        self.assertIsNone(self.read("UTF8_STRING"))

        mute = self.d.spawn([FIXTURE, "mute"], stdout=subprocess.PIPE)
        self.assertEqual(mute.stdout.readline(), b"ready\n")
        self.assertIsNone(probe.ask("items"), "an owner that never answers")
        self.assertTrue(probe.finish())

    def test_persist_hands_over(self):
        """After persist() and the end of the probe the written-back contents
        stay: with a clipboard manager it keeps them, else a keeper does."""
        text = "kept after we are gone".encode()
        for label, with_manager in (("keeper", False), ("clipboard manager", True)):
            with self.subTest(label):
                manager = None
                if with_manager:
                    manager = self.d.spawn([FIXTURE, "manager"], stdout=subprocess.PIPE)
                    self.assertEqual(manager.stdout.readline(), b"ready\n")
                xclip = self.own_with_xclip("UTF8_STRING", text)
                probe = Probe(self.d)
                probe.ask("save")
                probe.paste(PHONE_TEXT)
                xclip.wait(timeout=10)
                probe.ask("restore")
                self.assertTrue(probe.ask("persist"))
                if with_manager:
                    self.assertEqual(manager.stdout.readline(), b"saved 1\n")
                self.assertTrue(probe.finish(), "nothing left holds the probe's standard output")
                self.assertEqual(self.read("UTF8_STRING"), text)
                pid = self.track_owner()
                if with_manager:
                    self.assertEqual(pid, 0, "the manager owns it (it sets no pid)")
                    self.assertEqual(self.owner()[0] != 0, True)
                    manager.send_signal(signal.SIGTERM)
                    manager.wait(timeout=5)
                else:
                    self.assertNotIn(pid, (0, probe.proc.pid))
                    self.assertTrue(alive(pid))
                    # Another client's copy ends the keeper.
                    self.own_with_xclip("UTF8_STRING", b"newer")
                    self.assertTrue(wait_until(lambda: not alive(pid)), "keeper ended")

    def test_phone_text_is_never_persisted(self):
        probe = Probe(self.d)
        probe.paste(PHONE_TEXT)
        self.assertTrue(probe.ask("persist"))
        self.assertTrue(probe.finish())
        self.assertEqual(self.owner(), (0, 0))

    def test_guard_and_keeper_are_this_program_started_again(self):
        """The restore guard and the keeper are the probe's own executable run
        again with their role as the only argument, never forks of it: in a
        session apart, with /dev/null for their standard streams; the armed
        guard holds its channel and nothing else, and the keeper is nobody's
        child."""
        self.own_with_xclip("UTF8_STRING", b"before")
        probe = Probe(self.d)
        exe = process_facts(probe.proc.pid)["exe"]
        probe.ask("save")
        probe.ask("guard")
        guards = children(probe.proc.pid)
        self.assertEqual(len(guards), 1)
        guard = guards[0]
        facts = process_facts(guard)
        self.assertEqual((facts["argv"], facts["exe"]), ([b"lumaric-clipboard-guard", b"--x11-clipboard-guard"], exe))
        self.assertEqual((facts["session"], facts["std"]), (guard, ["/dev/null"] * 3))
        # Once it has started (its loader's files closed), only its channel.
        self.assertTrue(wait_until(lambda: process_facts(guard)["fds"] == [0, 1, 2, 3]), process_facts(guard))

        probe.paste(PHONE_TEXT)
        probe.ask("restore")
        self.assertTrue(probe.ask("persist"))
        self.assertTrue(wait_until(lambda: not alive(guard)), "handed on: the guard is disarmed")
        keeper = self.track_owner()
        facts = process_facts(keeper)
        self.assertEqual((facts["argv"], facts["exe"]), ([b"lumaric-clipboard-keeper", b"--x11-clipboard-keeper"], exe))
        self.assertEqual(facts["std"], ["/dev/null"] * 3)
        self.assertNotEqual(facts["ppid"], probe.proc.pid)
        self.assertNotEqual(facts["session"], process_facts(probe.proc.pid)["session"])
        self.assertTrue(probe.finish())
        self.assertEqual(self.read("UTF8_STRING"), b"before")

    def test_guard_after_sigkill(self):
        """Killed with phone text on the clipboard, or while serving the
        written-back contents (also once the write-back is confirmed), the
        guard puts the saved contents back; when someone else copied
        meanwhile it leaves the clipboard alone."""
        png = png_bytes()
        for label, step in (("killed during the paste", "paste"), ("killed after the write-back", "restore"),
                            ("another copy meanwhile", "other"), ("killed after the confirmed write-back", "unguard"),
                            ("ended without writing back", "exit")):
            with self.subTest(label):
                self.own_with_xclip("image/png", png)
                probe = Probe(self.d)
                self.assertEqual(types_of(probe.ask("save")), {"image/png": png})
                probe.ask("guard")
                probe.paste(PHONE_TEXT)
                if step == "restore":
                    probe.ask("restore")
                if step == "other":
                    self.own_with_xclip("UTF8_STRING", b"copied meanwhile")
                if step == "unguard":
                    probe.ask("restore")
                    probe.ask("unguard")
                if step == "exit":
                    self.assertTrue(probe.finish(), "the guard does not hold the probe's standard output")
                else:
                    probe.kill()
                if step in ("paste", "restore", "unguard", "exit"):
                    self.assertTrue(wait_until(lambda: self.read("image/png") == png), "previous contents back")
                    self.assertNotIn(HINT, self.targets())
                    pid = self.track_owner()
                    self.assertNotIn(pid, (0, probe.proc.pid))
                else:
                    time.sleep(1)
                    self.assertEqual(self.read("UTF8_STRING"), b"copied meanwhile")
                self.own_with_xclip("UTF8_STRING", b"reset")


if __name__ == "__main__":
    unittest.main(warnings="ignore")
