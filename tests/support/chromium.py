"""Debian's Chromium as a real X window on a test desktop, with its
accessibility tree on (--force-renderer-accessibility), a throw-away profile
and no network traffic of its own.

    with a11y_desktop() as s:
        browser = start_chromium(s)            # tests/fixtures/web_page.html
        browser.pid, browser.window            # the browser process, its X window
"""
import os
import subprocess

from a11y import FIXTURES, stop_tree
from desktop import wait_until

CHROMIUM = "/usr/bin/chromium"
WEB_PAGE = os.path.join(FIXTURES, "web_page.html")
WEB_PAGE_TITLE = "Lumaric web fixture"


def chromium_flags(user_data_dir):
    flags = ["--force-renderer-accessibility", "--user-data-dir=" + user_data_dir, "--no-first-run", "--disable-gpu",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-default-apps", "--no-default-browser-check", "--password-store=basic"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    return flags


class Chromium:
    def __init__(self, proc, window, url):
        self.proc, self.pid, self.window, self.url = proc, proc.pid, window, url

    def stop(self):
        stop_tree(self.proc)


def start_chromium(session, url=None, title=WEB_PAGE_TITLE, size="1000x640", pos="20,20", extra=(), timeout=90):
    """Starts Chromium on `session`'s desktop at `url` (default the fixture
    page), waits until its window shows a title containing `title` and the
    browser is registered on the AT-SPI bus; the session stops it with its
    children. Returns a Chromium (pid, window, url, stop)."""
    url = url or "file://" + WEB_PAGE
    profile = os.path.join(session.tmp, "chromium-profile-%d" % len(session.others))
    os.makedirs(profile)
    w, h = size.split("x")
    cmd = [CHROMIUM, *chromium_flags(profile), "--window-size=%s,%s" % (w, h), "--window-position=" + pos, *extra,
           url]
    proc = session.adopt(session.spawn(cmd, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL))
    found = {}

    def window():
        r = session.desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)], check=False)
        for wid in r.stdout.split():
            name = session.desktop.run(["xdotool", "getwindowname", wid], check=False).stdout
            if title in name:
                found["window"] = int(wid)
                return True
        return False

    if not wait_until(window, timeout):
        raise RuntimeError("Chromium showed no window titled %r: %s" % (title, open(proc.stderr_path).read()[-3000:]))
    if not wait_until(lambda: proc.pid in session.registered_pids(), timeout):
        raise RuntimeError("Chromium is not on the AT-SPI bus")
    return Chromium(proc, found["window"], url)
