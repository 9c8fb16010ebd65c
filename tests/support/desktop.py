"""Virtual X desktops for end-to-end tests.

Each desktop starts its own X server (Xvfb, or Xorg with the dummy video
driver), optionally openbox, and fixture windows; everything is stopped by
process id when the desktop is closed.
"""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

BUILD = os.environ.get("LUMARIC_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))


def build_path(*parts):
    return os.path.join(BUILD, *parts)


HELPER = build_path("helper", "lumaric-helper")
# The same executable on its simulated backend.
HELPER_SIM = [HELPER, "--sim"]
FIXTURE_WINDOW = build_path("tests", "support", "fixture-window")
INPUT_LOGGER = build_path("tests", "support", "input-logger")
SEAM_PROBE = build_path("tests", "x11", "seam-probe")

XORG_DUMMY_CONF = """
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2160
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
EndSection
"""


def wait_until(predicate, timeout=10):
    """Polls `predicate` until it holds or `timeout` seconds pass; its last answer."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def alive(pid):
    """Whether the process runs; a zombie has ended (its parent may reap late)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(") ", 1)[1][0] != "Z"
    except OSError:
        return False


def png_bytes():
    """A real PNG picture with trailing random bytes: clipboard tests check that
    every byte comes back unchanged."""
    return bytes.fromhex(
        "89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a73"
        "0000001649444154789c63f8cfc0f09f0184fe33fc6700003b2f05fd2a5d7e1a"
        "0000000049454e44ae426082") + os.urandom(512)


def seam_probe(env, *args):
    """One answer of the x11 seam probe (tests/x11/seam_probe.cpp)."""
    r = subprocess.run([SEAM_PROBE, *map(str, args)], env=env, capture_output=True,
                       text=True, timeout=30)
    if r.returncode != 0:
        raise AssertionError("seam-probe %s: %s" % (args, r.stderr))
    return json.loads(r.stdout)


def _wait(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise TimeoutError("timed out waiting for " + what)


class VirtualDesktop:
    """An X server with an optional window manager. Use as a context manager."""

    def __init__(self, size="1280x720", wm=True, xorg_dummy=False, server_args=()):
        self.size = size
        self.server_args = list(server_args)  # extra Xvfb arguments, such as ["-extension", "XTEST"]
        self.want_wm = wm
        self.xorg_dummy = xorg_dummy
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="lumaric-desktop-")
        self.display = None
        self.server = None

    # -- lifecycle -----------------------------------------------------------
    def __enter__(self):
        try:
            self._start_server()
            if self.want_wm:
                self._start_wm()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start_server(self):
        rfd, wfd = os.pipe()
        if self.xorg_dummy:
            conf = os.path.join(self.tmp, "xorg.conf")
            with open(conf, "w") as f:
                f.write(XORG_DUMMY_CONF)
            cmd = ["Xorg", "-displayfd", str(wfd), "-config", conf, "-noreset", "-nolisten", "tcp",
                   "-logfile", os.path.join(self.tmp, "xorg.log"), "-configdir", self.tmp]
        else:
            cmd = ["Xvfb", "-displayfd", str(wfd), "-screen", "0", self.size + "x24", "-nolisten", "tcp",
                   "-noreset", "+extension", "Composite", *self.server_args]
        with open(os.path.join(self.tmp, "server.log"), "w") as log:
            self.server = subprocess.Popen(cmd, pass_fds=(wfd,), stdout=subprocess.DEVNULL, stderr=log)
        self.procs.append(self.server)
        os.close(wfd)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(rfd, 16)
            if not chunk:
                break
            number += chunk
        os.close(rfd)
        if not number.strip():
            raise RuntimeError("X server did not start: " + open(os.path.join(self.tmp, "server.log")).read()[-2000:])
        self.display = ":" + number.decode().strip()
        _wait(lambda: self.run(["xdpyinfo"], check=False).returncode == 0, 20, "X server " + self.display)

    def _start_wm(self):
        wm = self.spawn(["openbox", "--sm-disable"])
        self.wm = wm

        def ready():
            r = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
            return r.returncode == 0 and "window id" in r.stdout

        _wait(ready, 20, "openbox")
        time.sleep(0.3)

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    p.send_signal(signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in reversed(self.procs):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            for stream in (p.stdin, p.stdout, p.stderr):
                if stream:
                    stream.close()
        self.procs = []
        shutil.rmtree(self.tmp, ignore_errors=True)

    # -- helpers -------------------------------------------------------------
    @property
    def env(self):
        e = dict(os.environ)
        e["DISPLAY"] = self.display
        e["HOME"] = self.tmp
        e.pop("WAYLAND_DISPLAY", None)
        return e

    def run(self, cmd, check=True, timeout=30, **kw):
        return subprocess.run(cmd, env=self.env, capture_output=True, text=True, check=check, timeout=timeout, **kw)

    def spawn(self, cmd, **kw):
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        p = subprocess.Popen(cmd, env=self.env, **kw)
        self.procs.append(p)
        return p

    def window(self, title="fixture", klass="fixture-window", color="3366cc", size="400x300", pos="50,50",
               type="normal", pid=True, settle=0.4, extra=()):
        """Maps a fixture window; returns (process, window id). `extra` are
        further fixture-window arguments (--title-hex, --name-type, --no-net-name)."""
        cmd = [FIXTURE_WINDOW, "--title", title, "--class", klass, "--color", color, "--size", size,
               "--pos", pos, "--type", type]
        if not pid:
            cmd.append("--no-pid")
        cmd += list(extra)
        p = self.spawn(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = p.stdout.readline()
        if not line.strip():
            raise RuntimeError("fixture window did not start")
        time.sleep(settle)
        return p, int(line)

    def close_window(self, proc):
        proc.stdin.close()
        proc.wait(timeout=5)
        proc.stdout.close()

    def session_bus(self, env=None, config=None):
        """Starts a private D-Bus session bus (the standard session
        configuration, or the file `config`) with `env`, else this desktop's
        environment; services it activates, such as the AT-SPI bus launcher,
        inherit that environment and end with the bus. Stopped by pid with the
        desktop. Returns the bus address."""
        cmd = ["dbus-daemon", "--nofork", "--nopidfile", "--print-address=1"]
        cmd.append("--config-file=" + config if config else "--session")
        bus = subprocess.Popen(cmd, env=env or self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(bus)
        self.last_bus = bus  # the process, for stopping what it activated
        address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        return address

    def helper(self, *args, timeout=30, **kw):
        """Runs lumaric-helper on this desktop; returns the CompletedProcess (bytes stdout)."""
        return subprocess.run([HELPER, *args], env=self.env, capture_output=True, timeout=timeout, **kw)


SCHEME_DESKTOP_ENTRY = """[Desktop Entry]
Type=Application
Name=Lumaric Submit
Exec={app} %u
MimeType=x-scheme-handler/lumarictest;
StartupWMClass=lumaric-submit
"""

# The handler records the URL it got, then becomes a fixture window that stays
# while the test holds the fifo open.
SCHEME_HANDLER = """#!/bin/sh
printf '%s\\n' "$1" > {record}.tmp
mv {record}.tmp {record}
echo $$ > {pidfile}
exec {fixture} --title Submit --class lumaric-submit --size 300x200 --pos 300,200 {extra} < {fifo} > {winfile}
"""


class SchemeHandler:
    """The application "lumaric-submit" (its desktop entry's id, which the
    workspace reports as its bundle id) registered with xdg-mime for URLs of
    the scheme lumarictest, in a throw-away data folder of `desktop`. Opening
    such a URL starts it: it writes the URL to `record`, its pid to `pidfile`
    and becomes a fixture window whose output (the window id, then with
    `keys` a "key HEX" line per key pressed) goes to `winfile`. `env` is the
    environment in which the registration holds."""

    BUNDLE_ID = "lumaric-submit"

    def __init__(self, desktop, env=None, keys=False):
        t = desktop.tmp
        self.record, self.pidfile = os.path.join(t, "opened"), os.path.join(t, "handler.pid")
        self.fifo, self.winfile = os.path.join(t, "hold"), os.path.join(t, "window")
        os.mkfifo(self.fifo)
        # Held for reading and writing so that neither side blocks; closing it ends the handler.
        self.hold = os.open(self.fifo, os.O_RDWR)
        app = os.path.join(t, "submit-app")
        with open(app, "w") as f:
            f.write(SCHEME_HANDLER.format(record=self.record, pidfile=self.pidfile, fixture=FIXTURE_WINDOW,
                                          fifo=self.fifo, winfile=self.winfile, extra="--keys" if keys else ""))
        os.chmod(app, 0o755)
        data = os.path.join(t, "data")
        os.makedirs(os.path.join(data, "applications"))
        with open(os.path.join(data, "applications", "lumaric-submit.desktop"), "w") as f:
            f.write(SCHEME_DESKTOP_ENTRY.format(app=app))
        self.env = dict(env or desktop.env)
        self.env.update({"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": os.path.join(t, "config"),
                         "XDG_DATA_DIRS": data + ":/usr/share"})
        for var in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"):
            self.env.pop(var, None)
        subprocess.run(["xdg-mime", "default", "lumaric-submit.desktop", "x-scheme-handler/lumarictest"],
                       env=self.env, check=True, timeout=30)
        query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/lumarictest"], env=self.env,
                               capture_output=True, text=True, timeout=30)
        if query.stdout.strip() != "lumaric-submit.desktop":
            raise RuntimeError("xdg-mime did not register the handler: " + query.stdout)

    def started(self):
        """Whether the handler has run and its window is mapped."""
        return (os.path.exists(self.record) and os.path.exists(self.winfile)
                and os.path.getsize(self.winfile) > 0)

    def output(self):
        """The fixture window's lines so far."""
        with open(self.winfile) as f:
            return f.read().splitlines()

    def close(self):
        """Ends the handler's window (by closing its fifo, else by its pid)."""
        os.close(self.hold)
        if not os.path.exists(self.pidfile):
            return
        pid = int(open(self.pidfile).read())
        if not wait_until(lambda: not alive(pid), 5):
            os.kill(pid, signal.SIGTERM)
