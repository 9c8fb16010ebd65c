"""Accessibility-enabled desktops for end-to-end tests.

`a11y_desktop()` starts a VirtualDesktop (Xvfb + openbox) with a private
D-Bus session bus, the AT-SPI bus and its registry, and accessibility switched
on before any application starts. Fixture applications started through it
print JSON lines (a "ready" line, then what happens in them) that the test
reads. Everything is stopped by process id, including what the session bus
and the fixtures spawned (the AT-SPI bus launcher, its bus, the registry
daemon, dconf, Chromium's helper processes).

    with a11y_desktop() as s:
        app = s.start_fixture("gtk", "--layout", "full")
        app.window, app.pid          # X window id and pid from the ready line
        app.wait_event(lambda e: e["event"] == "focus" and e["widget"] == "entry")
"""
import contextlib
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

from desktop import HELPER, VirtualDesktop, alive, build_path, wait_until

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
# The system interpreter has gi (GTK 3, Atspi); the first python3 on PATH may not.
SYSTEM_PYTHON = "/usr/bin/python3"

A11Y_BUS = ["--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus"]
SESSION_MARK = "LUMARIC_A11Y_SESSION"
REGISTRY = ["--dest", "org.a11y.atspi.Registry", "--object-path", "/org/a11y/atspi/accessible/root"]


def fixture_command(kind):
    """The command line of a fixture application by kind:
    "gtk" and "qt" (the accessibility fixture window in each toolkit),
    "front" (a second, small GTK application: see app_entry.py), "dividers"
    (a window with drawn vertical dividers)."""
    if kind == "gtk":
        return [SYSTEM_PYTHON, os.path.join(FIXTURES, "a11y_gtk.py")]
    if kind == "qt":
        return [build_path("tests", "fixtures", "a11y-qt-fixture")]
    if kind == "front":
        from app_entry import front_command
        return front_command()
    if kind == "dividers":
        return [SYSTEM_PYTHON, os.path.join(FIXTURES, "dividers.py")]
    raise ValueError("unknown fixture kind " + kind)


# -- processes ---------------------------------------------------------------
def _parents():
    """{pid: parent pid} of every process now running."""
    out = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    out[int(entry)] = int(f.read().rsplit(") ", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    return out


def descendants(pid):
    """Pids of every process below `pid` (children, their children, ...)."""
    parents = _parents()
    kids = {}
    for child, parent in parents.items():
        kids.setdefault(parent, []).append(child)
    found, todo = [], [pid]
    while todo:
        for child in kids.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def _signal(pid, sig):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def _end_all(pids, timeout):
    """Asks each process to end, then kills those that stay."""
    for pid in pids:
        if alive(pid):
            _signal(pid, signal.SIGTERM)
    if not wait_until(lambda: not any(alive(p) for p in pids), timeout):
        for pid in pids:
            if alive(pid):
                _signal(pid, signal.SIGKILL)
        wait_until(lambda: not any(alive(p) for p in pids), timeout)


def stop_tree(proc, timeout=5):
    """Ends a process we started (a Popen) and every process below it: the
    tree is noted first (orphans are adopted elsewhere once their parent
    ends), then each is asked to end, then killed when it stays."""
    tree = descendants(proc.pid)
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    _end_all(tree, timeout)
    for stream in (proc.stdin, proc.stdout, proc.stderr):
        if stream:
            stream.close()


def marked(name, value):
    """Pids of the processes whose environment holds name=value."""
    want = ("%s=%s" % (name, value)).encode()
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if want in f.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
    return found


# -- fixture applications ----------------------------------------------------
class Fixture:
    """A running fixture application and the JSON lines it printed.

    `ready` is its ready line: {"event": "ready", "window": X window id,
    "pid": process id, ...}; `events` every later line, in order (lines that
    are not JSON are kept as {"event": "text-line", "line": ...})."""

    def __init__(self, proc, ready_timeout=60):
        self.proc = proc
        self.pid = proc.pid
        self.events = []
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        got = self.wait_event(lambda e: e.get("event") == "ready", ready_timeout, since=0)
        if not got:
            self.stop()
            raise RuntimeError("fixture %s did not get ready: %s" % (proc.args, self.stderr_tail()))
        self.ready = got
        self.window = got.get("window")
        with self._cond:
            self._seen = len(self.events)

    def _read(self):
        for line in self.proc.stdout:
            line = line.strip()
            if not line:
                continue
            try:
                event = json.loads(line)
                if not isinstance(event, dict):
                    raise ValueError
            except ValueError:
                event = {"event": "text-line", "line": line}
            with self._cond:
                self.events.append(event)
                self._cond.notify_all()

    def stderr_tail(self):
        path = getattr(self.proc, "stderr_path", None)
        if path and os.path.exists(path):
            with open(path, errors="replace") as f:
                return f.read()[-3000:]
        return ""

    def mark(self):
        """The position after the lines seen so far: wait_event(since=mark())
        waits for a line printed from now on."""
        with self._cond:
            return len(self.events)

    def wait_event(self, predicate, timeout=20, since=None):
        """The first line at or after `since` (default: after the ready line)
        for which `predicate` holds, waiting up to `timeout` seconds; None when
        there is none."""
        start = getattr(self, "_seen", 0) if since is None else since
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for event in self.events[start:]:
                    if predicate(event):
                        return event
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self._reader.is_alive()):
                    return None
                self._cond.wait(min(left, 0.2))

    def send(self, command):
        """Writes one command line to the fixture's standard input (the GTK
        and Qt fixtures know "raise" and "quit")."""
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def stop(self):
        stop_tree(self.proc)


class A11ySession:
    """A session bus with the AT-SPI bus on `desktop`. Use a11y_desktop()."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.tmp = tempfile.mkdtemp(prefix="lumaric-a11y-")
        self.fixtures = []
        self.others = []
        self.bus = None
        self.address = None
        self.a11y_address = None
        home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "runtime")
        for d in (home, runtime):
            os.makedirs(d, mode=0o700)
        env = desktop.env
        env.update({
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            # Services the buses activate detach from them (dbus-daemon forks
            # twice), so what this session started is found by this mark.
            SESSION_MARK: self.tmp,
        })
        for name in ("NO_AT_BRIDGE", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
                     "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GTK_MODULES", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        self.env = env

    def start(self):
        self.address = self.desktop.session_bus(self.env)
        self.bus = self.desktop.last_bus
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        # Asking for the address starts the launcher and its bus.
        reply = {}

        def address():
            r = self.gdbus("--session", *A11Y_BUS, "--method", "org.a11y.Bus.GetAddress", check=False)
            reply["out"] = r.stdout + r.stderr
            return r.returncode == 0 and "unix:" in r.stdout

        if not wait_until(address, 30):
            raise RuntimeError("the AT-SPI bus did not start: " + reply.get("out", ""))
        self.a11y_address = reply["out"].split("'")[1]
        self.set_enabled(True)
        if not wait_until(lambda: self.enabled(), 10):
            raise RuntimeError("org.a11y.Status IsEnabled stays false")
        # Started by activation on the AT-SPI bus; applications register with it.
        ping = lambda: self.gdbus("--address", self.a11y_address, *REGISTRY, "--method",
                                  "org.freedesktop.DBus.Peer.Ping", check=False).returncode == 0
        if not wait_until(ping, 30):
            raise RuntimeError("the AT-SPI registry did not start")
        return self

    # -- bus -----------------------------------------------------------------
    def gdbus(self, *args, check=True, timeout=30):
        return subprocess.run(["gdbus", "call", *args], env=self.env, capture_output=True, text=True,
                              check=check, timeout=timeout)

    def set_enabled(self, value):
        self.gdbus("--session", *A11Y_BUS, "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                   "IsEnabled", "<%s>" % ("true" if value else "false"))

    def enabled(self):
        r = self.gdbus("--session", *A11Y_BUS, "--method", "org.freedesktop.DBus.Properties.Get",
                       "org.a11y.Status", "IsEnabled", check=False)
        return r.returncode == 0 and "true" in r.stdout

    def registered_pids(self):
        """Pids of the applications registered with the AT-SPI registry now."""
        r = self.gdbus("--address", self.a11y_address, *REGISTRY, "--method",
                       "org.a11y.atspi.Accessible.GetChildren", check=False)
        if r.returncode != 0:
            return set()
        pids = set()
        for name in set(part for part in r.stdout.split("'") if part.startswith(":")):
            q = self.gdbus("--address", self.a11y_address, "--dest", "org.freedesktop.DBus", "--object-path",
                           "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                           name, check=False)
            # "(uint32 1234,)"
            words = q.stdout.strip("()\n,").split()
            if q.returncode == 0 and len(words) == 2 and words[1].isdigit():
                pids.add(int(words[1]))
        return pids

    # -- applications --------------------------------------------------------
    def spawn(self, cmd, env=None, **kw):
        """Starts a program in this session (stdout piped as text, stderr to a
        log file); stopped with its children when the session ends."""
        log_path = os.path.join(self.tmp, "log-%d-%s" % (len(self.others) + len(self.fixtures),
                                                        os.path.basename(cmd[0])))
        with open(log_path, "w") as log:
            kw.setdefault("stdout", subprocess.PIPE)
            kw.setdefault("stdin", subprocess.PIPE)
            p = subprocess.Popen(cmd, env=env or self.env, stderr=log, text=True, **kw)
        p.stderr_path = log_path
        return p

    def start_fixture(self, kind, *args, env=None, registered=True, ready_timeout=60):
        """Starts a fixture application (see fixture_command) with its options
        and waits for its ready line and, with `registered`, until it is
        registered on the AT-SPI bus. Returns a Fixture."""
        proc = self.spawn(fixture_command(kind) + [str(a) for a in args], env=env)
        try:
            fixture = Fixture(proc, ready_timeout)
        except BaseException:
            stop_tree(proc)
            raise
        self.fixtures.append(fixture)
        if registered and not wait_until(lambda: fixture.pid in self.registered_pids(), 30):
            raise RuntimeError("fixture %s is not on the AT-SPI bus: %s" % (kind, fixture.stderr_tail()))
        return fixture

    def helper(self, *args, env=None, timeout=30):
        """Runs lumaric-helper in this session; the CompletedProcess (bytes)."""
        return subprocess.run([HELPER, *map(str, args)], env=env or self.env, capture_output=True, timeout=timeout)

    def adopt(self, proc):
        """Lets the session stop `proc` (a Popen started with self.env) and
        its children."""
        self.others.append(proc)
        return proc

    def close(self):
        for fixture in reversed(self.fixtures):
            fixture.stop()
        for proc in reversed(self.others):
            stop_tree(proc)
        self.fixtures, self.others = [], []
        if self.bus is not None:
            stop_tree(self.bus)
            self.bus = None
        # The AT-SPI bus launcher, its bus, the registry, dconf.
        _end_all(marked(SESSION_MARK, self.tmp), 5)
        shutil.rmtree(self.tmp, ignore_errors=True)


@contextlib.contextmanager
def a11y_desktop(size="1280x720", **desktop_args):
    """A VirtualDesktop of `size` with an accessibility session on it; yields
    the A11ySession (its `desktop`, `env`, `start_fixture`, ...)."""
    with VirtualDesktop(size=size, **desktop_args) as desktop:
        session = A11ySession(desktop)
        try:
            yield session.start()
        finally:
            session.close()
