"""Shared checks for the x11 end-to-end tests: reading what the X server says
about a window with the standard X utilities, independently of the helper."""
import json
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
