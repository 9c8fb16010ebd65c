#!/usr/bin/env python3
"""Time of the "regions" subcommand on the x11 backend (AT-SPI).

Starts an accessibility desktop (Xvfb, openbox, D-Bus with the AT-SPI bus)
with, in turn, the GTK fixture window in its full layout (its lists do not
expose their rows) and Chromium showing a page of a sidebar, a chat section
and a main part with `rows` paragraphs (about two accessible elements each),
runs `lumaric-helper regions PID` `runs` times on each (every run is a new
process, so each pays the 350 ms web-accessibility pause once) and prints
per call: the wall time, the nodes visited and nodes per second of the walk.

Usage: LUMARIC_BUILD=build PYTHONPATH=tests/support python3 bench/inspect/regions_bench.py [rows] [runs]
"""
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "support"))

from a11y import a11y_desktop  # noqa: E402
from chromium import start_chromium  # noqa: E402
from desktop import HELPER  # noqa: E402

WEB_PAUSE = 0.35  # enableWebAX's pause, once per process


PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Lumaric bench page</title>
<style>body{margin:0;display:flex;height:100vh}nav{width:20%%}main{flex:1;overflow:auto}
section{width:35%%;display:flex;flex-direction:column}section ol{flex:1}textarea{height:48px}</style></head>
<body><nav aria-label="Sidebar"><ul><li>Inbox</li><li>Sent</li></ul></nav><main>%s</main>
<section aria-label="Chat"><ol><li>Hello</li></ol><textarea aria-label="Message"></textarea></section></body></html>"""


def timed(session, name, pid, runs):
    times, answer = [], {}
    for _ in range(runs):
        t0 = time.monotonic()
        r = subprocess.run([HELPER, "regions", str(pid)], env=session.env, capture_output=True, timeout=300)
        times.append(time.monotonic() - t0)
        answer = json.loads(r.stdout)
    med = statistics.median(times)
    walk = max(med - WEB_PAUSE, 1e-6)
    print("%s: %d nodes; regions per call: median %.0f ms (min %.0f, max %.0f), %.0f ms without the "
          "web-accessibility pause, %.0f nodes/s; kinds %s" %
          (name, answer["nodes"], med * 1000, min(times) * 1000, max(times) * 1000, walk * 1000,
           answer["nodes"] / walk, [r["kind"] for r in answer["regions"]]))


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with a11y_desktop() as session:
        app = session.start_fixture("gtk", "--layout", "full", "--size", "1000x640")
        timed(session, "GTK fixture", app.pid, runs)
        app.stop()
        page = os.path.join(session.tmp, "bench.html")
        with open(page, "w") as f:
            f.write(PAGE % "".join("<p>Paragraph <b>%d</b></p>" % n for n in range(rows)))
        browser = start_chromium(session, url="file://" + page, title="Lumaric bench page")
        timed(session, "Chromium page of %d paragraphs" % rows, browser.pid, runs)


if __name__ == "__main__":
    main()
