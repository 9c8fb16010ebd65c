"""The phone page in a real browser against the real service and helper.

Starts a virtual desktop with two fixture windows (a solid orange one and a
GTK board with a button and an entry), the reference service from the
built bundle with the built helper, installs puppeteer-core from the
committed lock file, and runs phone_e2e.js, which drives Debian's chromium
as a phone. Usage: phone_e2e.py [SCRIPT.js] (the benchmark passes its own).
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


def main():
    script = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "phone_e2e.js")
    install_puppeteer()
    artifacts = os.environ.get("VEMO_ARTIFACTS", os.path.join(BUILD, "artifacts"))
    os.makedirs(artifacts, exist_ok=True)
    home = tempfile.mkdtemp(prefix="vemo-phone-")
    service = board = None
    try:
        # VEMO_DESKTOP=gnome: the same on a headless GNOME Shell (tests/support/gnome.py).
        gnome = os.environ.get("VEMO_DESKTOP") == "gnome"
        if gnome:
            from gnome import GnomeDesktop
        with (GnomeDesktop(size="1280x720") if gnome else VirtualDesktop(size="1280x720")) as d:
            env = d.env
            env["NO_AT_BRIDGE"] = "1"
            if not gnome:
                env["XDG_RUNTIME_DIR"] = d.tmp
            orange, orange_id = d.window(title="orange fixture", color="ff8800", size="400x300", pos="40,60")
            board_out = os.path.join(home, "board.jsonl")
            board = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "gtk_board.py")], env=env,
                                     stdin=subprocess.PIPE, stdout=open(board_out, "w"), stderr=subprocess.DEVNULL)
            d.procs.append(board)
            wait_until(lambda: "ready" in open(board_out).read(), 20)
            wait_until(lambda: b"phone board" in d.helper("windows").stdout, 20)
            port = free_port()
            senv = dict(env, LUMARIC_HOME=home, LUMARIC_PORT=str(port), LUMARIC_HELPER=HELPER)
            log = open(os.path.join(home, "service.log"), "w")
            service = subprocess.Popen(["node", "daemon/src/index.js"], cwd=RUNTIME, env=senv, stdout=log, stderr=subprocess.STDOUT)
            d.procs.append(service)
            wait_until(lambda: os.path.exists(os.path.join(home, "config.json")), 20)
            run = subprocess.run(["node", script], cwd=MODULES, timeout=170, env=dict(
                env, NODE_PATH=os.path.join(MODULES, "node_modules"), VEMO_PORT=str(port), LUMARIC_HOME=home,
                VEMO_ARTIFACTS=artifacts, VEMO_BOARD=board_out, VEMO_SERVICE_PID=str(service.pid), VEMO_RUNTIME_MODULES=os.path.join(RUNTIME, "node_modules"), VEMO_ORANGE_ID=str(orange_id)))
            board.stdin.close()
            if run.returncode != 0:
                log.flush()
                print("--- service log ---\n" + open(os.path.join(home, "service.log")).read()[-4000:])
            return run.returncode
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
