"""The phone page in a real browser against the real service and helper.

Starts a virtual desktop with two fixture windows (a solid orange one and a
GTK board with a button and an entry), the reference service from the
built bundle with the built helper, installs puppeteer-core from the
committed lock file, and runs phone_e2e.js, which drives Debian's chromium
as a phone. The desktop is an X server, with --sway a headless sway, with
VEMO_DESKTOP=gnome a headless GNOME Shell.
Usage: phone_e2e.py [--sway] [--lan] [SCRIPT.js] (the benchmark passes its
own). With --lan everything runs in a network namespace of its own whose
loopback also has the address 10.77.0.1, where the service listens (LAN mode)
and the page is opened: a plain-http origin that is not a secure context.
"""
import fcntl
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from desktop import BUILD, HELPER, VirtualDesktop, wait_until  # noqa: E402
from sway import SwayDesktop  # noqa: E402

RUNTIME = os.path.join(BUILD, "Vemo.app", "Contents", "Resources", "runtime")
MODULES = os.path.join(BUILD, "tests", "app", "phone")


def install_puppeteer():
    """npm ci from the lock file, once per lock file; the browser tests that
    run at the same time wait for one another's install."""
    os.makedirs(MODULES, exist_ok=True)
    with open(os.path.join(MODULES, "install.lock"), "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        _install_puppeteer()


def _install_puppeteer():
    lock = os.path.join(HERE, "package-lock.json")
    stamp = os.path.join(MODULES, "installed-lock.json")
    if os.path.exists(stamp) and open(stamp).read() == open(lock).read() and os.path.isdir(os.path.join(MODULES, "node_modules", "puppeteer-core")):
        return
    for f in ("package.json", "package-lock.json"):
        shutil.copy(os.path.join(HERE, f), MODULES)
    subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=MODULES, check=True, timeout=240)
    shutil.copy(lock, stamp)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


# On sway the board floats beside the orange window, as it does on the X
# desktop, instead of filling the screen under it.
SWAY_CONFIG = 'for_window [title="^phone board$"] floating enable'


def open_desktop(desktop):
    if desktop == "sway":
        return SwayDesktop(size="1280x720", config=SWAY_CONFIG)
    if desktop == "gnome":
        from gnome import GnomeDesktop
        return GnomeDesktop(size="1280x720")
    return VirtualDesktop(size="1280x720")


def windows(d):
    return subprocess.run([HELPER, "windows"], env=d.env, capture_output=True, timeout=30).stdout


LAN_ADDRESS = "10.77.0.1"


def main():
    args = sys.argv[1:]
    # The desktop: an X server, with --sway a headless sway, with
    # VEMO_DESKTOP=gnome a headless GNOME Shell (tests/support/gnome.py).
    desktop = "sway" if "--sway" in args else os.environ.get("VEMO_DESKTOP", "x11")
    lan = "--lan" in args
    args = [a for a in args if a not in ("--sway", "--lan")]
    script = os.path.abspath(args[0]) if args else os.path.join(HERE, "phone_e2e.js")
    install_puppeteer()
    if lan and os.environ.get("VEMO_NETNS") != "1":
        # Nothing of this run reaches or is reached from outside the namespace.
        return subprocess.run(["unshare", "-n", sys.executable, os.path.abspath(__file__), *sys.argv[1:]],
                              env=dict(os.environ, VEMO_NETNS="1")).returncode
    if lan:
        for cmd in (["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", LAN_ADDRESS + "/32", "dev", "lo"]):
            subprocess.run(cmd, check=True)
    artifacts = os.environ.get("VEMO_ARTIFACTS", os.path.join(BUILD, "artifacts"))
    os.makedirs(artifacts, exist_ok=True)
    home = tempfile.mkdtemp(prefix="vemo-phone-")
    service = board = None
    try:
        with open_desktop(desktop) as d:
            env = dict(d.env)
            env["NO_AT_BRIDGE"] = "1"
            if desktop != "gnome":
                env["XDG_RUNTIME_DIR"] = d.tmp
            orange, orange_id = d.window(title="orange fixture", color="ff8800", size="400x300", pos="40,60")
            board_out = os.path.join(home, "board.jsonl")
            board = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "gtk_board.py")], env=env,
                                     stdin=subprocess.PIPE, stdout=open(board_out, "w"), stderr=subprocess.DEVNULL)
            d.procs.append(board)
            wait_until(lambda: "ready" in open(board_out).read(), 20)
            wait_until(lambda: b"phone board" in windows(d), 20)
            menu = menu_out = shell_dir = None
            if desktop == "sway":
                view = next(v for v in d.views() if v.get("pid") == board.pid)
                d.place(view["id"], 520, 60, 480, 360)
            if desktop == "x11":
                # The popup menu and the terminal are X11 clients (the Wayland desktops here run without XWayland).
                menu_out = os.path.join(home, "menu.jsonl")
                menu = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "gtk_menu.py"), "phone menu", "100,380"],
                                        env=env, stdin=subprocess.PIPE, stdout=open(menu_out, "w"),
                                        stderr=subprocess.DEVNULL)
                d.procs.append(menu)
                wait_until(lambda: "ready" in open(menu_out).read(), 20)
                # A terminal whose shell runs in a folder of its own: what the phone types runs there.
                shell_dir = os.path.join(home, "shell")
                os.makedirs(shell_dir)
                d.procs.append(subprocess.Popen(["xterm", "-T", "phone xterm", "-geometry", "80x20+500+60", "-e", "bash",
                                                 "--norc", "--noprofile"], cwd=shell_dir, env=dict(env, PS1="$ "),
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                wait_until(lambda: b"phone xterm" in windows(d), 20)
            port = free_port()
            senv = dict(env, LUMARIC_HOME=home, LUMARIC_PORT=str(port), LUMARIC_HELPER=HELPER)
            if lan:
                senv["LUMARIC_BIND"] = LAN_ADDRESS
            log = open(os.path.join(home, "service.log"), "w")
            service = subprocess.Popen(["node", "daemon/src/index.js"], cwd=RUNTIME, env=senv, stdout=log, stderr=subprocess.STDOUT)
            d.procs.append(service)
            wait_until(lambda: os.path.exists(os.path.join(home, "config.json")), 20)
            # The benchmark takes longer than a test: VEMO_SCRIPT_TIMEOUT seconds.
            run = subprocess.run(["node", script], cwd=MODULES, timeout=int(os.environ.get("VEMO_SCRIPT_TIMEOUT", "170")), env=dict(
                env, NODE_PATH=os.path.join(MODULES, "node_modules"), VEMO_PORT=str(port), LUMARIC_HOME=home,
                VEMO_ARTIFACTS=artifacts, VEMO_BOARD=board_out, VEMO_SERVICE_PID=str(service.pid), VEMO_RUNTIME_MODULES=os.path.join(RUNTIME, "node_modules"), VEMO_ORANGE_ID=str(orange_id),
                VEMO_HOST=LAN_ADDRESS if lan else "127.0.0.1", VEMO_SERVICE_LOG=os.path.join(home, "service.log"),
                **({"VEMO_SHELL_DIR": shell_dir, "VEMO_MENU": menu_out} if shell_dir else {})))
            board.stdin.close()
            if menu:
                menu.stdin.close()
            if run.returncode != 0:
                log.flush()
                print("--- service log ---\n" + open(os.path.join(home, "service.log")).read()[-4000:])
            return run.returncode
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
