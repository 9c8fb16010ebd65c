#!/usr/bin/env python3
"""Input latency of a window session on a virtual desktop.

A target window (input-target, built beside this file) swaps its colour on
every button press and logs, with CLOCK_MONOTONIC time stamps, when the press
arrived and when the new colour was drawn. The helper streams it at 30 fps
while taps are written to its standard input. For each tap:
  - total: from the tap command written to the first frame record whose
    picture shows the new colour;
  - ours, input side: command written until the press reaches the window
    (our reading, parsing, bringing-forward check and posting, plus the X
    server's delivery);
  - the application's share: press until the colour is drawn;
  - ours, output side: colour drawn until the record arrives (capture tick
    wait, grab, conversion, JPEG, write).
Then pasting: a "text" command of 1 KB, 100 KB and 1 MB followed at once by
another command (which pastes pending text without the collection delay),
timed from the command written until the window has received the whole
clipboard text after its Control+V.

Usage: LUMARIC_BUILD=build python3 bench/input/latency.py [taps]
"""
import json
import os
import queue
import random
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "stream"))
from desktop import HELPER, VirtualDesktop, build_path  # noqa: E402
import records  # noqa: E402

TARGET = build_path("bench", "input", "input-target")
COLORS = [(0x20, 0x40, 0x80), (0xe0, 0xc0, 0x20)]
FPS = 30


class Target:
    def __init__(self, d):
        self.proc = d.spawn([TARGET], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        first = self.proc.stdout.readline().split()
        if not first or first[0] != "ready":
            raise RuntimeError("input-target did not start")
        self.window = int(first[1])
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            parts = line.split()
            self.lines.put((parts[0], int(parts[1]) / 1e6, parts[2:]))

    def expect(self, what, timeout=5):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no %r from the target window" % what)
            kind, t, rest = self.lines.get(timeout=left)
            if kind == what:
                return t, rest


def sample_colour(rec):
    """A point of the window away from the pointer (drawn into window captures at the tap)."""
    w, h, rgb = records.djpeg_rgb(rec.payload)
    return records.pixel(rgb, w, w // 4, h * 3 // 4)


def wait_colour(s, since, colour, timeout=3):
    deadline = time.monotonic() + timeout
    seen = 0
    while time.monotonic() < deadline:
        recs = s.snapshot()
        for r in recs[seen:]:
            if r.t >= since and records.close_to(sample_colour(r), colour, 40):
                return r.t
        seen = len(recs)
        time.sleep(0.002)
    raise TimeoutError("no record showed the new colour")


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def taps(d, target, s, n):
    rows = []
    which = 0
    for i in range(n):
        time.sleep(0.12 + random.random() * 0.06)  # off the capture's rhythm
        t0 = time.monotonic()
        s.send({"type": "tap", "x": 0.5, "y": 0.5})
        press, _ = target.expect("press")
        painted, _ = target.expect("painted")
        which ^= 1
        shown = wait_colour(s, painted, COLORS[which])
        rows.append((shown - t0, press - t0, painted - press, shown - painted))
    return rows


def pastes(target, s):
    out = []
    for size in (1000, 100000, 1000000):
        text = ("lumaric " * (size // 8 + 1))[:size]
        time.sleep(1.5)  # lets the previous burst's restore run
        t0 = time.monotonic()
        s.send({"type": "text", "text": text})
        s.send({"type": "nothing"})
        key, _ = target.expect("key", timeout=10)
        done, rest = target.expect("pasted", timeout=10)
        out.append((size, int(rest[0]), done - t0, key - t0))
    return out


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    with VirtualDesktop(size="1280x720") as d:
        target = Target(d)
        time.sleep(0.5)
        s = records.Session([HELPER, "stream", str(target.window), str(FPS)], d.env)
        try:
            s.wait_records(1, timeout=10)
            rows = taps(d, target, s, n)
            paste_rows = pastes(target, s)
        finally:
            s.close()
            target.proc.stdin.close()
            target.proc.wait(timeout=5)
    interval = 1000 / FPS
    print("taps: %d at %d fps (frame interval %.1f ms)" % (n, FPS, interval))
    for name, k in (("total, tap to record", 0), ("ours, command to press delivered", 1),
                    ("application, press to drawn", 2), ("ours, drawn to record", 3)):
        v = [r[k] * 1000 for r in rows]
        print("  %-34s median %6.1f ms  p95 %6.1f ms" % (name, statistics.median(v), pct(v, 95)))
    med = statistics.median(r[0] * 1000 for r in rows)
    print("  median total = %.2f frame intervals (target <= 1.5)" % (med / interval))
    print("pastes (command written to the whole text received by the window):")
    for size, got, total, key in paste_rows:
        print("  %8d bytes: %7.1f ms (Control+V after %.1f ms), %d bytes arrived" % (size, total * 1000, key * 1000, got))


if __name__ == "__main__":
    main()
