"""`watch` with an extra owner: reports the owner's windows as they map and
close, and ends soon after the process that started it ends."""
import json
import os
import signal
import subprocess
import time
import unittest

from desktop import HELPER, VirtualDesktop
from x11_checks import frame_of


def proc_state(pid):
    """The process's state letter, or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def ended(pid):
    return proc_state(pid) in (None, "Z", "X")


class WatchTest(unittest.TestCase):
    def setUp(self):
        self.d = VirtualDesktop().__enter__()
        self.addCleanup(self.d.close)
        self.out = os.path.join(self.d.tmp, "watch.out")
        # The helper runs under an intermediate shell, which the test ends later.
        self.parent = self.d.spawn(["sh", "-c", '"$0" watch "$1" >"$2" & echo $!; exec sleep 60',
                                    HELPER, "lumaric-dialog,,lumaric-other-dialog", self.out],
                                   stdout=subprocess.PIPE, text=True)
        self.helper_pid = int(self.parent.stdout.readline())
        self.addCleanup(self._stop_helper)

    def _stop_helper(self):
        if not ended(self.helper_pid):
            os.kill(self.helper_pid, signal.SIGKILL)

    def reports(self):
        try:
            with open(self.out) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:  # the shell has not opened it yet
            return []

    def wait_for(self, predicate, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            got = self.reports()
            if predicate(got):
                return got
            time.sleep(0.1)
        self.fail("no such report in time: %s" % self.reports())

    def test_reports_map_and_close_then_ends_with_parent(self):
        other, other_id = self.d.window(title="Not watched", klass="lumaric-plain", settle=0)
        dialogs = []
        for klass, title in (("lumaric-dialog", "Allow access?"), ("lumaric-other-dialog", "Password")):
            p, wid = self.d.window(title=title, klass=klass, size="320x200", settle=0)
            dialogs.append((p, wid, klass, title))
        for p, wid, klass, title in dialogs:
            got = self.wait_for(lambda r: any(e.get("windowId") == wid for e in r))
            report = [e for e in got if e.get("windowId") == wid][0]
            frame = frame_of(self.d, wid)
            self.assertEqual(report, {"windowId": wid, "owner": klass, "title": title,
                                      "w": frame["w"], "h": frame["h"]})
        time.sleep(1.0)
        # Each window is reported once, and windows of other owners never.
        ids = [e.get("windowId") for e in self.reports() if "windowId" in e]
        self.assertEqual(sorted(ids), sorted(wid for _, wid, _, _ in dialogs))
        self.assertNotIn(other_id, ids)

        p, wid, _, _ = dialogs[0]
        self.d.close_window(p)
        self.wait_for(lambda r: {"gone": wid} in r)
        self.assertNotIn({"gone": dialogs[1][1]}, self.reports())

        self.assertFalse(ended(self.helper_pid))
        self.parent.kill()
        self.parent.wait()
        killed = time.monotonic()
        while not ended(self.helper_pid) and time.monotonic() - killed < 5:
            time.sleep(0.02)
        self.assertTrue(ended(self.helper_pid), "watch kept running after its parent ended")
        self.assertLess(time.monotonic() - killed, 1.5)


    def test_reports_a_dialog_whose_title_is_not_utf8(self):
        # Latin-1 bytes in _NET_WM_NAME: reported with U+FFFD, not lost.
        p, wid = self.d.window(klass="lumaric-dialog", size="320x200", settle=0,
                               extra=["--title-hex", (b"Acc\xe8s").hex()])
        got = self.wait_for(lambda r: any(e.get("windowId") == wid for e in r))
        report = [e for e in got if e.get("windowId") == wid][0]
        self.assertEqual(report["title"], "Acc\ufffds")
        self.d.close_window(p)
        self.wait_for(lambda r: {"gone": wid} in r)


if __name__ == "__main__":
    unittest.main(warnings="ignore")
