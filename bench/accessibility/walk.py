#!/usr/bin/env python3
"""Accessibility backend speed on a virtual desktop with an accessibility
session (tests/support/a11y.py).

1. The GTK 3 fixture window with N extra chat rows (--nodes N) and a menu of
   M items (--menu-items M): a walk of the window's tree as the backend gives
   it (ax-probe "tree": role, subrole, title, position, size and children of
   each node), in nodes a second; the time of one read of each attribute,
   over the window's nodes.
2. A Chromium page of N list items: the same walk.
3. When the helper has them: `regions PID` and `menus PID` of the GTK
   fixture, median of 5 calls (target: regions under 150 ms).

Usage: LUMARIC_BUILD=build python3 bench/accessibility/walk.py [N] [M]
(LUMARIC_HELPER=PATH times another helper's subcommands.)
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from a11y import a11y_desktop  # noqa: E402
from chromium import start_chromium  # noqa: E402
from desktop import HELPER, build_path, wait_until  # noqa: E402

AX_PROBE = build_path("tests", "x11", "ax-probe")
ATTRS = ["AXRole", "AXSubrole", "AXTitle", "AXDescription", "AXPosition", "AXSize", "AXChildren", "AXParent",
         "AXFocused", "AXValue"]


class Probe:
    def __init__(self, env, pid):
        self.p = subprocess.Popen([AX_PROBE, str(pid)], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)

    def __call__(self, **cmd):
        self.p.stdin.write(json.dumps(cmd) + "\n")
        self.p.stdin.flush()
        return json.loads(self.p.stdout.readline())

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def paths(node, path=()):
    yield list(path)
    for i, k in enumerate(node.get("kids", [])):
        yield from paths(k, path + (i,))


def walk(probe, label):
    t0 = time.monotonic()
    tree = probe(op="tree", depth=60)["tree"]
    elapsed = time.monotonic() - t0
    nodes = sum(1 for _ in paths(tree))
    print("%s: walk of %d nodes in %.0f ms: %.0f nodes/s (6 reads a node)" %
          (label, nodes, elapsed * 1000, nodes / elapsed))
    return tree


def application_attributes(probe):
    for attr in ("AXWindows", "AXFocusedWindow", "AXFocusedUIElement", "AXMenuBar"):
        times = [probe(op="time", path=[], attr=attr)["ms"] for _ in range(10)]
        print("  application %-22s median %.3f ms, max %.3f ms" % (attr, statistics.median(times), max(times)))


def per_attribute(probe, tree):
    sample = list(paths(tree))[1:]
    for attr in ATTRS:
        times = [probe(op="time", path=p, attr=attr)["ms"] for p in sample]
        print("  %-22s median %.3f ms, max %.3f ms over %d nodes" %
              (attr, statistics.median(times), max(times), len(times)))


def subcommand(env, helper, *args):
    times, answer = [], None
    for _ in range(5):
        t0 = time.monotonic()
        r = subprocess.run([helper, *args], env=env, capture_output=True, timeout=60)
        times.append((time.monotonic() - t0) * 1000)
        answer = r.stdout[:120]
    return statistics.median(times), answer


def has_subcommand(helper, name, env):
    # A helper without it answers with its usage text and status 1.
    r = subprocess.run([helper, name, "0"], env=env, capture_output=True, timeout=30)
    return r.returncode == 0 and r.stdout.strip() != b""


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    m = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    helper = os.environ.get("LUMARIC_HELPER", HELPER)
    with a11y_desktop() as s:
        app = s.start_fixture("gtk", "--nodes", n, "--menu-items", m)
        probe = Probe(s.env, app.pid)
        tree = walk(probe, "GTK fixture, --nodes %d --menu-items %d" % (n, m))
        per_attribute(probe, tree)
        application_attributes(probe)
        probe.close()
        for name in ("regions", "menus"):
            if has_subcommand(helper, name, s.env):
                ms, answer = subcommand(s.env, helper, name, str(app.pid))
                print("%s %d: median %.0f ms (%s...)" % (name, app.pid, ms, answer))
            else:
                print("%s: not in this helper" % name)
        app.stop()
        page = tempfile.NamedTemporaryFile("w", suffix=".html", delete=False, dir=s.tmp)
        page.write("<!doctype html><title>walk bench</title><ul>%s</ul>" %
                   "".join("<li><a href='#%d'>item %d</a></li>" % (i, i) for i in range(n // 3)))
        page.close()
        browser = start_chromium(s, url="file://" + page.name, title="walk bench")
        probe = Probe(s.env, browser.pid)
        wait_until(lambda: probe(op="find", role="AXWebArea", title="walk bench")["path"] is not None, 60)
        walk(probe, "Chromium page of %d list items" % (n // 3))
        probe.close()


if __name__ == "__main__":
    main()
