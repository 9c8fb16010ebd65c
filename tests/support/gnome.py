"""A headless GNOME Shell for end-to-end tests of the GNOME backend.

Everything runs as the test's own user in a throw-away HOME and runtime
folder: a private system bus (gnome-shell asks it for logind, accounts and
the like, and goes on without them), a private session bus, PipeWire and
WirePlumber (mutter's screen cast hands its frames to PipeWire), and
`gnome-shell --headless` with one small virtual monitor, our shell extension
installed under the HOME and enabled in the org.gnome.shell settings (a
keyfile settings backend, so no dconf service is needed). The shell starts
in the Overview: it is left at once. Everything is stopped by process id
when the desktop is closed.

`python3 gnome.py --serve [WxH]` starts one, prints its environment as one
JSON line and keeps it until standard input closes (for the C++ tests)."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXTENSION_SRC = os.path.join(HERE, "..", "..", "helper", "platform", "gnome", "extension")
EXTENSION_UUID = "lumaric-windows@lumaric"
SHELL_NAME = "org.lumaric.Shell"


def _die_with_parent():
    # In the child before exec: SIGTERM when the harness ends, however it
    # ends (killed at start-up, say), so nothing it started outlives it.
    import ctypes
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def wait_until(pred, timeout, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(step)
    return pred()


class GnomeDesktop:
    """Use as a context manager. `env` is the environment for everything the
    test starts on this desktop: the private buses, the runtime folder, the
    Wayland display, XDG_SESSION_TYPE=wayland, no DISPLAY. With
    `extension=False` the shell runs without our extension."""

    def __init__(self, size="1024x768", extension=True):
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="lumaric-gnome-")
        os.chmod(self.tmp, 0o700)
        home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "run")
        os.makedirs(runtime, mode=0o700)
        config = os.path.join(home, ".config")
        data = os.path.join(home, ".local", "share")
        os.makedirs(os.path.join(config, "glib-2.0", "settings"))
        os.makedirs(os.path.join(data, "gnome-shell", "extensions"))
        settings = "[org/gnome/shell]\ndisable-user-extensions=false\n"
        if extension:
            shutil.copytree(EXTENSION_SRC, os.path.join(data, "gnome-shell", "extensions", EXTENSION_UUID))
            settings += "enabled-extensions=['%s']\n" % EXTENSION_UUID
        # No hot corner: a pointer sent to (0, 0) would open the Overview. No
        # animations: on a busy machine a window's map animation outlasts
        # the test's first click on it (and it is lost).
        settings += "[org/gnome/desktop/interface]\nenable-hot-corners=false\nenable-animations=false\n"
        # No banners: the shell's start-up notices ("Logged in as a privileged
        # user", "Screen Lock disabled") come one after another for seconds.
        settings += "[org/gnome/desktop/notifications]\nshow-banners=false\n"
        # A plain background colour: capture tests read pixels off it.
        settings += ("[org/gnome/desktop/background]\npicture-uri=''\npicture-uri-dark=''\n"
                     "primary-color='#102030'\ncolor-shading-type='solid'\n")
        with open(os.path.join(config, "glib-2.0", "settings", "keyfile"), "w") as f:
            f.write(settings)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
                            "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "SWAYSOCK")}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=config, XDG_DATA_HOME=data,
                   GSETTINGS_BACKEND="keyfile", XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME",
                   GDK_BACKEND="wayland")
        self.display = "lumaric-gnome-0"
        try:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self._bus(env)
            env["DBUS_SESSION_BUS_ADDRESS"] = self._bus(env)
            self.env = dict(env, WAYLAND_DISPLAY=self.display)
            self._start(["pipewire"], env)
            if not wait_until(lambda: os.path.exists(os.path.join(runtime, "pipewire-0")), 10):
                raise RuntimeError("pipewire did not start")
            self._start(["wireplumber"], env)
            self.shell = self._start(["gnome-shell", "--headless", "--no-x11", "--wayland",
                                      "--wayland-display=" + self.display, "--virtual-monitor", size,
                                      "--sm-disable"], env)
            if not wait_until(self._up if extension else self._mutter_up, 30):
                raise RuntimeError("gnome-shell did not start")
            self._leave_overview()
            # The seat's keyboard and pointer, there before any client, as
            # on a desktop with devices: clients started later have them.
            seat = self._start(["/usr/bin/python3", os.path.join(HERE, "gnome_clipboard.py"), "--seat"],
                               self.env, stdin_pipe=True)
            if seat.stdout.readline().strip() != b"seated":
                raise RuntimeError("the seat got no devices")
        except BaseException:
            self.close()
            raise

    def _start(self, cmd, env, stdin_pipe=False):
        pipe = subprocess.PIPE if stdin_pipe else subprocess.DEVNULL
        p = subprocess.Popen(cmd, env=env, stdin=pipe, stdout=pipe, stderr=subprocess.DEVNULL,
                             preexec_fn=_die_with_parent)
        self.procs.append(p)
        return p

    def _bus(self, env):
        p = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                             env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             preexec_fn=_die_with_parent)
        self.procs.append(p)
        address = p.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        return address

    def gdbus(self, dest, path, method, *args, timeout=10):
        r = subprocess.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", method,
                            *args], env=self.env, capture_output=True, text=True, timeout=timeout)
        if r.returncode != 0:
            raise AssertionError("%s failed: %s" % (method, r.stderr.strip()))
        return r.stdout.strip()

    def _has(self, name):
        try:
            return "true" in self.gdbus("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus.NameHasOwner", name, timeout=5)
        except (AssertionError, subprocess.TimeoutExpired):
            return False

    def _mutter_up(self):
        if self.shell.poll() is not None:
            raise RuntimeError("gnome-shell ended at start")
        return self._has("org.gnome.Mutter.ScreenCast") and self._has("org.gnome.Shell")

    def _up(self):
        return self._mutter_up() and self._has(SHELL_NAME)

    def overview(self):
        return "true" in self.gdbus("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Get",
                                    "org.gnome.Shell", "OverviewActive")

    def _leave_overview(self):
        # The shell opens the Overview once its start-up animation is over:
        # it is left after that, and must stay left.
        wait_until(self.overview, 10)
        held = []

        def left():
            if self.overview():
                held.clear()
                self.set_overview(False)
                return False
            held.append(True)
            return len(held) >= 4

        if not wait_until(left, 10, step=0.1):
            raise RuntimeError("the Overview did not close")

    def set_overview(self, shown):
        self.gdbus("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Set", "org.gnome.Shell",
                   "OverviewActive", "<%s>" % ("true" if shown else "false"))

    def windows(self):
        """Our extension's window list, front to back."""
        out = self.gdbus(SHELL_NAME, "/org/lumaric/Shell", "org.lumaric.Shell.GetWindows")
        # gdbus prints ('...',): a Python literal.
        import ast
        return json.loads(ast.literal_eval(out)[0])

    def window_of(self, pid):
        return next((w for w in self.windows() if w["pid"] == pid), None)

    def move_resize(self, number, x, y, w=0, h=0):
        self.gdbus(SHELL_NAME, "/org/lumaric/Shell", "org.lumaric.Shell.MoveResize", str(number), str(x), str(y),
                   str(w), str(h))

    def minimize(self, number):
        self.gdbus(SHELL_NAME, "/org/lumaric/Shell", "org.lumaric.Shell.Minimize", str(number))

    def activate(self, number):
        self.gdbus(SHELL_NAME, "/org/lumaric/Shell", "org.lumaric.Shell.Activate", str(number))

    def set_background(self, rgb):
        """A new solid background colour ("#rrggbb"), through the settings the shell watches."""
        subprocess.run(["gsettings", "set", "org.gnome.desktop.background", "primary-color", rgb], env=self.env,
                       check=True, timeout=10)

    def window(self, title="fixture", color="3366cc", size="400x300", pos="50,50", **_):
        """A plain Wayland window (tests/support wayland-window) placed at `pos`
        through the extension; returns (process, window number), as
        VirtualDesktop.window does for X."""
        w, h = (int(v) for v in size.split("x"))
        x, y = (int(v) for v in pos.split(","))
        build = os.environ.get("LUMARIC_BUILD", os.path.join(HERE, "..", "..", "build"))
        p = self.adopt(subprocess.Popen([os.path.join(build, "tests", "support", "wayland-window"), "--title", title,
                                         "--color", color, "--size", size], env=self.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE))
        if not wait_until(lambda: self.window_of(p.pid), 10):
            raise RuntimeError("the shell did not list the fixture window")
        number = self.window_of(p.pid)["number"]
        self.move_resize(number, x, y, w, h)
        if not wait_until(lambda: self.window_of(p.pid)["frame"] == [x, y, w, h], 10):
            raise RuntimeError("the shell did not place the fixture window")
        return p, number

    def helper(self, *args, timeout=30, **kw):
        """Runs lumaric-helper on this desktop; returns the CompletedProcess (bytes stdout)."""
        from desktop import HELPER
        return subprocess.run([HELPER, *args], env=self.env, capture_output=True, timeout=timeout, **kw)

    def adopt(self, proc):
        self.procs.append(proc)
        return proc

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        # The shell first (it is a client of the others), the buses last.
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            for f in (p.stdin, p.stdout):
                if f:
                    f.close()
        self.procs = []
        shutil.rmtree(self.tmp, ignore_errors=True)


def serve(size):
    # A SIGTERM during the start is an end too (the desktop's own close runs).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with GnomeDesktop(size=size) as d:
        print(json.dumps({k: d.env[k] for k in ("HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                 "GSETTINGS_BACKEND", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
                                                 "DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS",
                                                 "WAYLAND_DISPLAY")}), flush=True)
        sys.stdin.read()


if __name__ == "__main__" and len(sys.argv) >= 2 and sys.argv[1] == "--serve":
    serve(sys.argv[2] if len(sys.argv) > 2 else "1024x768")
