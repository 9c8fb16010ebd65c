"""A headless sway for end-to-end tests of the wlroots backend.

sway refuses to run as root: it runs as nobody (uid 65534) in a runtime
folder of its own, with the pixman renderer, one headless output and no
XWayland; its clients (the tests, fixtures, the helper) connect as root.
Everything is stopped by process id when the desktop is closed."""
import json
import os
import shutil
import subprocess
import tempfile
import time

from desktop import build_path, wait_until

WAYLAND_WINDOW = build_path("tests", "support", "wayland-window")
NOBODY = 65534

# Windows whose app id starts with "lumaric-" float where the tests put them,
# with a title bar and a 2-pixel border.
CONFIG = """output HEADLESS-1 mode {size} position 0 0 bg #102030 solid_color
xwayland disable
for_window [app_id="^lumaric-"] floating enable
default_floating_border normal 2
focus_follows_mouse no
"""


def views(tree):
    """The views of a get_tree reply: (node, floating), depth first."""
    out = []

    def walk(n, floating):
        if n.get("pid") is not None:
            out.append(n)
        for k in n.get("nodes", []):
            walk(k, floating)
        for k in n.get("floating_nodes", []):
            walk(k, True)

    walk(tree, False)
    return out


class SwayDesktop:
    """Use as a context manager. `env` is the environment for everything the
    test starts on this desktop: no DISPLAY, the Wayland display, SWAYSOCK,
    XDG_SESSION_TYPE=wayland."""

    def __init__(self, size="1280x720", config=""):
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="lumaric-sway-")
        conf = os.path.join(self.tmp, "config")
        with open(conf, "w") as f:
            f.write(CONFIG.format(size=size) + config + "\n")
        os.chown(self.tmp, NOBODY, NOBODY)
        os.chown(conf, NOBODY, NOBODY)
        os.chmod(self.tmp, 0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK")}
        env.update(XDG_RUNTIME_DIR=self.tmp, WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                   WLR_LIBINPUT_NO_DEVICES="1", WLR_HEADLESS_OUTPUTS="1")
        self.sway = subprocess.Popen(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sway", "-c", conf],
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.display = self.swaysock = None
        try:
            if not wait_until(self._up, 20):
                raise RuntimeError("sway did not start")
        except BaseException:
            self.close()
            raise
        self.env = dict(env, WAYLAND_DISPLAY=self.display, SWAYSOCK=self.swaysock, XDG_SESSION_TYPE="wayland")
        for k in ("WLR_BACKENDS", "WLR_RENDERER", "WLR_LIBINPUT_NO_DEVICES", "WLR_HEADLESS_OUTPUTS"):
            self.env.pop(k)

    def _up(self):
        if self.sway.poll() is not None:
            raise RuntimeError("sway ended at start")
        for name in os.listdir(self.tmp):
            if name.startswith("wayland-") and not name.endswith(".lock"):
                self.display = name
            if name.startswith("sway-ipc."):
                self.swaysock = os.path.join(self.tmp, name)
        if not (self.display and self.swaysock):
            return False
        return subprocess.run(["swaymsg", "-q", "-s", self.swaysock, "-t", "get_outputs"],
                              capture_output=True).returncode == 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def msg(self, *args):
        """swaymsg's JSON answer (a command when no -t is given)."""
        r = subprocess.run(["swaymsg", "-r", "-s", self.swaysock, *args], capture_output=True, text=True, timeout=10)
        return json.loads(r.stdout) if r.stdout.strip() else None

    def command(self, cmd):
        answer = self.msg(cmd)
        if not answer or not all(a.get("success") for a in answer):
            raise AssertionError("sway refused %r: %s" % (cmd, answer))

    def views(self):
        return views(self.msg("-t", "get_tree"))

    def view_of(self, pid):
        return next((v for v in self.views() if v.get("pid") == pid), None)

    def client_rect(self, con_id):
        """The client area of a view in layout coordinates (x, y, w, h)."""
        v = next(v for v in self.views() if v["id"] == con_id)
        r, w = v["rect"], v["window_rect"]
        return (r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"])

    def adopt(self, proc):
        self.procs.append(proc)
        return proc

    def place(self, con_id, x, y, w, h):
        """Puts the client area of a floating view at (x, y), w x h: the
        container moved and sized by its decorations as they are now (sway
        may settle them after the first picture, GTK after it asks for them:
        placed again until it holds for 0.3 s)."""
        held = []

        def placed():
            if self.client_rect(con_id) == (x, y, w, h):
                held.append(True)
                time.sleep(0.1)
                return len(held) >= 3
            held.clear()
            v = next(v for v in self.views() if v["id"] == con_id)
            r, inner, title = v["rect"], v["window_rect"], v["deco_rect"]["height"]
            left, top = inner["x"], inner["y"] + title
            dw, dh = r["width"] - inner["width"], r["height"] + title - inner["height"]
            self.command("[con_id=%d] resize set width %d px height %d px, move absolute position %d px %d px"
                         % (con_id, w + dw, h + dh, x - left, y - top))
            time.sleep(0.08)
            return False

        if not wait_until(placed, 5):
            raise AssertionError("sway did not place window %d" % con_id)

    def start(self, cmd, app_ready=None, **popen):
        """Starts a client of this desktop and waits until sway lists a view
        of it; returns (process, container id)."""
        p = self.adopt(subprocess.Popen(cmd, env=popen.pop("env", self.env), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, **popen))
        if app_ready:
            app_ready(p)
        if not wait_until(lambda: self.view_of(p.pid) is not None, 15):
            raise AssertionError("sway lists no window of %s" % cmd)
        return p, self.view_of(p.pid)["id"]

    def window(self, title="wayland window", color="3366cc", size="320x200", pos="80,90", keys=True, pointer=True):
        """A wayland-window fixture (floating) with its client area at `pos`;
        returns (process, container id). Its output lines are the process's."""
        w, h = map(int, size.split("x"))
        x, y = map(int, pos.split(","))
        cmd = [WAYLAND_WINDOW, "--title", title, "--app-id", "lumaric-wayland-window", "--color", color,
               "--size", size] + (["--keys"] if keys else []) + (["--pointer"] if pointer else [])
        p, con = self.start(cmd, app_ready=lambda p: p.stdout.readline())
        self.place(con, x, y, w, h)
        time.sleep(0.05)  # drawn at its new size
        return p, con

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.sway.poll() is None:
            self.sway.terminate()
            try:
                self.sway.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.sway.kill()
                self.sway.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)
