"""The helper's source folders form layers, and includes run only downwards.

    entry, utility subcommands, main          (helper/entry.*, utility_commands.*, main.cpp, backend_choice.*)
    sessions and their commands               (helper/stream/)
    input | inspect                            (helper/input/, helper/inspect/: neither includes the other)
    accessibility helpers                     (helper/ax/)
    process state, queues, output, wake, text (the other files of helper/)
    the seam                                  (helper/platform/*.h)

Backends (helper/platform/<name>/) build on the seam; the Linux ones may use
helper/platform/linux/. Only main.cpp names a backend.
"""
import os
import re
import unittest

HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "helper")
TOP_FILES = {"entry", "utility_commands", "main", "backend_choice"}
RANKS = {"top": 5, "stream": 4, "input": 3, "inspect": 3, "ax": 2, "base": 1, "seam": 0}
LINUX_BACKENDS = {"x11", "wlroots", "gnome"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer(path):
    """The layer of a path relative to helper/ (a source file or an include)."""
    parts = path.split("/")
    if parts[0] == "platform":
        return "seam" if len(parts) == 2 else "backend:" + parts[1]
    if len(parts) == 1:
        stem = os.path.splitext(parts[0])[0]
        return "top" if stem in TOP_FILES else "base"
    return parts[0]


def includes():
    """(including file, included path) of every quoted include under helper/."""
    for root, _, files in os.walk(HELPER):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(root, name)
            rel = os.path.relpath(full, HELPER).replace(os.sep, "/")
            with open(full, encoding="utf-8") as f:
                for inc in INCLUDE.findall(f.read()):
                    beside = os.path.join(root, inc)
                    if not os.path.exists(os.path.join(HELPER, inc)) and os.path.exists(beside):
                        inc = os.path.relpath(beside, HELPER).replace(os.sep, "/")
                    yield rel, inc


def violation(src, inc):
    """Why `src` may not include `inc`; None when it may."""
    a, b = layer(src), layer(inc)
    if a.startswith("backend:"):
        own = a.split(":")[1]
        allowed = {"seam", a} | ({"backend:linux"} if own in LINUX_BACKENDS else set())
        return None if b in allowed else f"backend {own} uses {b}"
    if b.startswith("backend:"):
        return None if src == "main.cpp" else "only main.cpp chooses a backend"
    if b not in RANKS:
        return f"unknown folder of {inc}"
    if a == b:
        return None
    if RANKS[b] >= RANKS[a]:
        return f"{a} may not use {b}"
    return None


class Layers(unittest.TestCase):
    def test_every_include_runs_downwards(self):
        found = list(includes())
        self.assertGreater(len(found), 100, "no sources found under " + HELPER)
        bad = [f"{src} -> {inc}: {why}" for src, inc in found if (why := violation(src, inc))]
        self.assertEqual(bad, [], "\n".join(bad))

    def test_the_rules_themselves(self):
        cases = [
            ("stream/sessions.cpp", "input/pointer.h", None),
            ("input/open_submit.cpp", "stream/wake.h", "input may not use stream"),
            ("input/focus_probe.cpp", "inspect/menus.h", "input may not use inspect"),
            ("inspect/menus.cpp", "input/pointer.h", "inspect may not use input"),
            ("inspect/menus.cpp", "ax/ax_helpers.h", None),
            ("ax/ax_helpers.cpp", "inspect/menus.h", "ax may not use inspect"),
            ("helper.h", "input/key_tables.h", "base may not use input"),
            ("entry.cpp", "stream/sessions.h", None),
            ("stream/streamer.cpp", "platform/x11/x11_input.h", "only main.cpp chooses a backend"),
            ("main.cpp", "platform/x11/x11_platform.h", None),
            ("platform/x11/x11_input.cpp", "platform/linux/wheel.h", None),
            ("platform/sim/sim_platform.cpp", "platform/linux/wheel.h", "backend sim uses backend:linux"),
            ("platform/linux/keymap.cpp", "platform/x11/x11_atoms.h", "backend linux uses backend:x11"),
            ("platform/input.h", "helper.h", "seam may not use base"),
            ("platform/x11/x11_input.cpp", "stream/streamer.h", "backend x11 uses stream"),
        ]
        for src, inc, want in cases:
            self.assertEqual(violation(src, inc), want, f"{src} -> {inc}")


if __name__ == "__main__":
    unittest.main()
