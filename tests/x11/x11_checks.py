"""Shared checks for the x11 end-to-end tests: reading what the X server says
about a window with the standard X utilities, independently of the helper."""
import json
import os
import re


def helper_json(desktop, *args):
    r = desktop.helper(*args)
    if r.returncode != 0:
        raise AssertionError("helper %s exited %d: %s" % (args, r.returncode, r.stderr.decode()))
    return json.loads(r.stdout.decode())


def frame_of(desktop, window):
    """The window's frame in root coordinates: client rectangle plus _NET_FRAME_EXTENTS."""
    info = desktop.run(["xwininfo", "-id", str(window)]).stdout
    num = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
    x, y, w, h = num("Absolute upper-left X"), num("Absolute upper-left Y"), num("Width"), num("Height")
    ext = desktop.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"]).stdout
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", ext)
    left, right, top, bottom = (int(v) for v in m.groups()) if m else (0, 0, 0, 0)
    return {"x": x - left, "y": y - top, "w": w + left + right, "h": h + top + bottom}


def by_id(entries, window):
    found = [e for e in entries if e.get("id") == window]
    return found[0] if found else None


def children(pid):
    """The processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
                found.append(int(entry))
    return found


def process_facts(pid):
    """What /proc says about a process: its arguments (a list of bytes), its
    executable, parent, session, open descriptors and where 0, 1 and 2 lead."""
    base = "/proc/%d/" % pid
    with open(base + "cmdline", "rb") as f:
        argv = f.read().split(b"\0")[:-1]
    with open(base + "stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    fds = sorted(int(n) for n in os.listdir(base + "fd"))
    return {"argv": argv, "exe": os.readlink(base + "exe"), "ppid": int(fields[1]), "session": int(fields[3]),
            "fds": fds, "std": [os.readlink(base + "fd/%d" % n) for n in (0, 1, 2)]}
