"""The phone page on an accessible desktop: real application icons, the
keyboard following the desktop's focus, panes as jump targets and the front
application, in a real browser against the real service and helper.

Starts an accessibility session (tests/support/a11y.py) with the GTK
fixture under an installed desktop entry (tests/support/app_entry.py), the
service from the built bundle, and runs phone_a11y_e2e.js in chromium. The
fixture's event lines are copied to a file the script reads; the frames of
its Name and Password entries and its Sign in button go to the script as
fractions of the window, from the helper's own `regions ... debug`."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from a11y import a11y_desktop  # noqa: E402
from app_entry import FRONT_APP_ID, install_app_entry  # noqa: E402
from desktop import BUILD, HELPER, wait_until  # noqa: E402
from phone_e2e import MODULES, RUNTIME, free_port, install_puppeteer  # noqa: E402

TITLE = "phone a11y board"


def copy_events(fixture, path, stop):
    """Appends the fixture's event lines to `path` as they come."""
    done = 0
    with open(path, "w") as out:
        while not stop.wait(0.05):
            new = fixture.events[done:]
            done += len(new)
            for e in new:
                out.write(json.dumps(e) + "\n")
            out.flush()


def targets(session, fixture, env):
    """The entries and the button as fractions of the listed window."""
    listed = [w for w in json.loads(session.helper("windows", env=env).stdout) if w.get("id") == fixture.window]
    if not listed:
        raise RuntimeError("the fixture window is not listed")
    win = listed[0]
    answer = json.loads(session.helper("regions", fixture.pid, "debug", env=env).stdout)
    # The form strip's two entries: the lowest inputs, Name left of Password.
    low = max(r["y"] for r in answer["inputs"])
    name, password = sorted((r for r in answer["inputs"] if r["y"] == low), key=lambda r: r["x"])
    frac = lambda x, y: {"x": (x - win["x"]) / win["w"], "y": (y - win["y"]) / win["h"]}  # noqa: E731
    mid = lambda r: frac(r["x"] + r["w"] / 2, r["y"] + r["h"] / 2)  # noqa: E731
    # The button follows the password entry after the strip's 8-point spacing.
    button = frac(password["x"] + password["w"] + 8 + 24, password["y"] + password["h"] / 2)
    return {"name": mid(name), "password": mid(password), "button": button}


def main():
    install_puppeteer()
    artifacts = os.environ.get("VEMO_ARTIFACTS", os.path.join(BUILD, "artifacts"))
    os.makedirs(artifacts, exist_ok=True)
    home = tempfile.mkdtemp(prefix="vemo-phone-a11y-")
    stop = threading.Event()
    try:
        with a11y_desktop(size="1280x1024") as s:
            env = install_app_entry(os.path.join(home, "data"), env=dict(s.env))
            # Tall: its panes are narrower than a phone's shape, so fitting one
            # widens the window (the fixture cannot get narrower than it starts).
            app = s.start_fixture("gtk", "--layout", "full", "--class", FRONT_APP_ID, "--title", TITLE,
                                  "--size", "900x900", "--pos", "40,40", env=env)
            events = os.path.join(home, "fixture.jsonl")
            threading.Thread(target=copy_events, args=(app, events, stop), daemon=True).start()
            where = targets(s, app, env)
            port = free_port()
            log_path = os.path.join(home, "service.log")
            log = open(log_path, "w")
            service = s.adopt(subprocess.Popen(["node", "daemon/src/index.js"], cwd=RUNTIME, stdout=log, stderr=subprocess.STDOUT,
                                               env=dict(env, LUMARIC_HOME=home, LUMARIC_PORT=str(port), LUMARIC_HELPER=HELPER)))
            wait_until(lambda: os.path.exists(os.path.join(home, "config.json")), 20)
            run = subprocess.run(["node", os.path.join(HERE, "phone_a11y_e2e.js")], cwd=MODULES, timeout=150, env=dict(
                env, NODE_PATH=os.path.join(MODULES, "node_modules"), VEMO_PORT=str(port), LUMARIC_HOME=home,
                VEMO_ARTIFACTS=artifacts, VEMO_FIXTURE=events, VEMO_TARGETS=json.dumps(where), VEMO_TITLE=TITLE,
                VEMO_APP=FRONT_APP_ID))
            if run.returncode != 0:
                log.flush()
                print("--- service log ---\n" + open(log_path).read()[-4000:])
            service.terminate()
            return run.returncode
    finally:
        stop.set()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
