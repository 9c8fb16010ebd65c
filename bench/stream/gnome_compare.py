#!/usr/bin/env python3
"""Our display stream on a headless GNOME Shell (GNOME backend: mutter's
screen cast through PipeWire, damage by tile comparison) beside the same
stream on Xvfb (x11 backend: XDamage and MIT-SHM).

The sibling of wayland_compare.py, measured the same way: each desktop is
1280x720 and shows ffplay playing a lavfi test source at 30 fps (on GNOME
through SDL's Wayland driver, the window maximised so it covers what the
Xvfb one covers); for SECONDS seconds a JPEG display session streams it; the
figures are the helper's and the display server's (Xvfb or gnome-shell) CPU
milliseconds per record, and the records a second; then the still screen.
Where the helper's time goes on GNOME (the tile comparison, the copy out of
PipeWire's buffer) is bench_gnome_tiles (a Google Benchmark).

Usage: LUMARIC_BUILD=build python3 bench/stream/gnome_compare.py [seconds]
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from gnome import GnomeDesktop, wait_until  # noqa: E402
from wayland_compare import SOURCE, run, table, xvfb  # noqa: E402


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10
    results = [xvfb(seconds)]
    with GnomeDesktop(size="1280x720") as d:
        env = dict(d.env, SDL_VIDEODRIVER="wayland")

        def gnome_player():
            p = d.adopt(subprocess.Popen(["ffplay", "-loglevel", "error", "-an", "-f", "lavfi", "-i", SOURCE],
                                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            if wait_until(lambda: d.window_of(p.pid), 10):
                d.move_resize(d.window_of(p.pid)["number"], 0, 0, 1280, 720)
            return p
        results.append(run("GNOME", d.env, d.shell.pid, gnome_player, seconds))
    table(results)


if __name__ == "__main__":
    main()
