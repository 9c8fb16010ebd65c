#!/usr/bin/env python3
"""Our display stream on a headless sway (wlroots backend: screen copy with
damage) beside the same stream on Xvfb (x11 backend: XDamage and MIT-SHM).

Each desktop is 1280x720 and shows the same moving picture: ffplay playing a
lavfi test source at 30 fps, 1280x720, in a window (on sway through SDL's
Wayland driver). For SECONDS seconds a JPEG display session streams it; the
figures are the helper's CPU milliseconds per record and the display server's
(Xvfb or sway) per record, and the records a second. Then ffplay ends and the
same is measured on the still screen: the helper's CPU per second and its
records (a still screen should cost next to nothing on both).

Usage: LUMARIC_BUILD=build python3 bench/stream/wayland_compare.py [seconds]
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "stream"))
from compare import cpu_seconds  # noqa: E402
from desktop import HELPER, VirtualDesktop  # noqa: E402
from records import Session  # noqa: E402
from sway import SwayDesktop  # noqa: E402

SOURCE = "testsrc2=s=1280x720:r=30"


def measure(env, server_pid, seconds):
    s = Session([HELPER, "display"], env)
    try:
        s.wait_records(1, timeout=20)
        time.sleep(1.0)  # past the start
        n0, c0, x0 = len(s.snapshot()), cpu_seconds(s.proc.pid), cpu_seconds(server_pid)
        time.sleep(seconds)
        n1, c1, x1 = len(s.snapshot()), cpu_seconds(s.proc.pid), cpu_seconds(server_pid)
        return s, {"records": n1 - n0, "cpu": c1 - c0, "server": x1 - x0, "seconds": seconds}
    except BaseException:
        s.kill()
        raise


def run(name, env, server_pid, start_player, seconds):
    player = start_player()
    time.sleep(2.0)  # playing
    s, moving = measure(env, server_pid, seconds)
    player.terminate()
    player.wait()
    time.sleep(1.5)  # the last frame of the player has gone out
    n0, c0, x0 = len(s.snapshot()), cpu_seconds(s.proc.pid), cpu_seconds(server_pid)
    time.sleep(seconds)
    still = {"records": len(s.snapshot()) - n0, "cpu": cpu_seconds(s.proc.pid) - c0,
             "server": cpu_seconds(server_pid) - x0, "seconds": seconds}
    s.close()
    return name, moving, still


def row(name, moving, still):
    per = max(moving["records"], 1)
    return ("%-8s %8.1f %14.2f %16.2f %12.1f %14.1f" %
            (name, moving["records"] / moving["seconds"], 1000 * moving["cpu"] / per, 1000 * moving["server"] / per,
             still["records"] / still["seconds"], 1000 * still["cpu"] / still["seconds"]))


def xvfb(seconds):
    """The figures on Xvfb, the player's window over the whole screen."""
    with VirtualDesktop(size="1280x720") as d:
        def x11_player():
            return d.spawn(["ffplay", "-loglevel", "error", "-an", "-noborder", "-left", "0", "-top", "0",
                            "-f", "lavfi", "-i", SOURCE])
        return run("Xvfb", d.env, d.server.pid, x11_player, seconds)


def table(results):
    print("%-8s %8s %14s %16s %12s %14s" % ("desktop", "rec/s", "helper ms/rec", "server ms/rec", "still rec/s",
                                             "still ms/s"))
    for r in results:
        print(row(*r))


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10
    results = [xvfb(seconds)]
    with SwayDesktop(size="1280x720") as d:
        env = dict(d.env, SDL_VIDEODRIVER="wayland")

        def sway_player():
            return d.adopt(subprocess.Popen(["ffplay", "-loglevel", "error", "-an", "-f", "lavfi", "-i", SOURCE],
                                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        results.append(run("sway", d.env, d.sway.pid, sway_player, seconds))
    table(results)


if __name__ == "__main__":
    main()
