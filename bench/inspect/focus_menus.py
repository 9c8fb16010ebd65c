#!/usr/bin/env python3
"""Focus probe and menu inventory on a real desktop (Xvfb, openbox, the AT-SPI
bus), with the GTK 3 and Qt 6 fixture applications.

  - menus: `lumaric-helper menus PID` of a fixture with an extra menu of 200
    items (about 210 shortcuts in all): wall time per call (process start
    included) and shortcut entries per second;
  - focus probe: in a window stream of the fixture, a tap with "probe" on the
    text entry, timed from the tap written to the final "@focus" line (text
    true). The probe's first poll comes 150 ms after the click; the target is
    the answer within 200 ms. Each round taps the button first, so that the
    focus leaves the entry.

Usage: LUMARIC_BUILD=build python3 bench/inspect/focus_menus.py [rounds]
"""
import json
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from a11y import a11y_desktop  # noqa: E402
from desktop import HELPER, build_path  # noqa: E402

AX_PROBE = build_path("tests", "x11", "ax-probe")


def frame_of(env, pid, **want):
    p = subprocess.Popen([AX_PROBE, str(pid)], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(cmd):
        p.stdin.write(json.dumps(cmd) + "\n")
        p.stdin.flush()
        return json.loads(p.stdout.readline())
    path = ask(dict(op="find", **want))["path"]
    pos = ask(dict(op="get", path=path, attr="AXPosition"))["value"]["point"]
    size = ask(dict(op="get", path=path, attr="AXSize"))["value"]["size"]
    p.stdin.close()
    p.wait()
    return pos + size


def window_frame(env, window):
    out = subprocess.run([HELPER, "windows"], env=env, capture_output=True, timeout=30).stdout
    return next([w["x"], w["y"], w["w"], w["h"]] for w in json.loads(out) if w["id"] == window)


def bench_menus(env, app, rounds):
    times, count = [], 0
    for _ in range(rounds):
        t0 = time.monotonic()
        out = subprocess.run([HELPER, "menus", str(app.pid)], env=env, capture_output=True, timeout=60).stdout
        times.append(time.monotonic() - t0)
        count = len(json.loads(out))
    med = statistics.median(times)
    print("  menus: %d entries, median %.0f ms a call (min %.0f, max %.0f), %.0f entries/s"
          % (count, med * 1000, min(times) * 1000, max(times) * 1000, count / med))


def bench_probe(env, app, rounds):
    win = window_frame(env, app.window)
    entry = frame_of(env, app.pid, role="AXTextField", title="Name")
    button = frame_of(env, app.pid, role="AXButton", title="Sign in")
    p = subprocess.Popen([HELPER, "stream", str(app.window)], env=env, stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    arrived = {}
    cond = threading.Condition()

    def read():
        for line in p.stderr:
            if line.startswith(b"@focus "):
                e = json.loads(line[7:])
                if "prelim" not in e:
                    with cond:
                        arrived[e["id"]] = (time.monotonic(), e)
                        cond.notify_all()
    threading.Thread(target=read, daemon=True).start()

    def tap(frame, probe):
        x, y = frame[0] + frame[2] / 2, frame[1] + frame[3] / 2
        t0 = time.monotonic()
        p.stdin.write((json.dumps({"type": "tap", "x": (x - win[0]) / win[2], "y": (y - win[1]) / win[3],
                                   "probe": probe}) + "\n").encode())
        p.stdin.flush()
        with cond:
            cond.wait_for(lambda: probe in arrived, 10)
        t, e = arrived[probe]
        return t - t0, e

    time.sleep(1.0)  # the session's start (web accessibility switched on, the window watch)
    times, probe = [], 0
    for _ in range(rounds):
        probe += 1
        tap(button, probe)  # the focus leaves the entry
        probe += 1
        dt, e = tap(entry, probe)
        if e.get("text"):
            times.append(dt)
    p.stdin.close()
    p.wait(timeout=20)
    if times:
        print("  focus probe, tap on the entry to the final line: median %.0f ms (min %.0f, max %.0f) over %d taps"
              % (statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000, len(times)))
    else:
        print("  focus probe: no text answer")


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with a11y_desktop(size="1280x800") as s:
        for kind in ("gtk", "qt"):
            app = s.start_fixture(kind, "--layout", "full", "--menu-items", "200", "--pos", "0,0", "--size",
                                  "900x600")
            print(kind)
            bench_menus(s.env, app, rounds)
            bench_probe(s.env, app, rounds)
            app.stop()


if __name__ == "__main__":
    main()
