#!/usr/bin/env python3
"""Soak: a long display stream under a random mix of valid and invalid
commands, then sessions ended at random moments in every way they can end.

  python3 bench/soak.py [--minutes 60] [--seed N] [--build DIR]

Phase 1 (four fifths of the time): one "display" session at 30 fps on a
virtual desktop with a terminal-sized window on it. Every 100 ms one command
from a random mix (views, codec, bit-rate and quality switches, pauses,
key frames, pointer and key input, and invalid lines of every kind). Every
record is checked (header, JPEG markers, Annex B start codes and parameter
sets in key frames); a JPEG a second is decoded with djpeg and every run of
H.264 records from a key frame with ffmpeg. The helper's RSS is sampled
every second: start (mean of the first minute after warm-up), end (mean of
the last minute), maximum and the least-squares slope over the whole run.

Phase 2 (the rest): short sessions (display and window) ended at a random
moment by closing standard input, SIGTERM, SIGKILL of the helper, SIGKILL of
the X server or closing the streamed window. Each ending must give its
documented status, and nothing may be left behind: no shared-memory segment
created by the helper, no file in its private TMPDIR, the same keymap and
the same screen mode as before the session (while the X server lives).
Xvfb by default, whose single mode cannot change; --xorg runs Xorg with the
dummy driver (as root), where "scale" commands switch modes for real.

Prints one line per check and a summary; exits 1 when any check failed.
"""
import argparse
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

WARMUP = 20          # seconds before RSS counts as the start
FAILURES = []


def fail(what):
    FAILURES.append(what)
    print("FAIL", what, flush=True)


# ---- records -------------------------------------------------------------

class Checker:
    """Reads records from the helper's standard output as they come and
    checks each; decodes samples on the side."""

    def __init__(self, stream):
        self.stream = stream
        self.counts = {0: 0, 1: 0, 2: 0}
        self.bad = 0
        self.decoded = 0
        self.h264_run = []
        self.last_jpeg_decode = 0.0
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _read(self, n):
        buf = b""
        while len(buf) < n:
            chunk = self.stream.read(n - len(buf))
            if not chunk:
                return None
            buf += chunk
        return buf

    def _bad(self, why):
        self.bad += 1
        if self.bad <= 5:
            fail("record: " + why)

    def _run(self):
        while True:
            head = self._read(17)
            if head is None:
                break
            n, kind, w, h = struct.unpack(">IBHH", head[:9])
            if kind not in (0, 1, 2) or n > 64 << 20:
                self._bad("header %r" % head)
                return
            payload = self._read(n) if n else b""
            if payload is None:
                break  # cut short where the process ended
            self.counts[kind] += 1
            if w == 0 or h == 0:
                self._bad("size %dx%d" % (w, h))
            if kind == 0:
                self._jpeg(payload, w, h)
            else:
                self._h264(kind, payload, w, h)
        self._flush_h264()

    def _jpeg(self, payload, w, h):
        self._flush_h264()
        if not (payload.startswith(b"\xff\xd8") and payload.endswith(b"\xff\xd9")):
            return self._bad("JPEG markers")
        if time.monotonic() - self.last_jpeg_decode < 1:
            return
        self.last_jpeg_decode = time.monotonic()
        r = subprocess.run(["djpeg", "-pnm"], input=payload, capture_output=True)
        if r.returncode != 0 or not r.stdout.startswith(b"P6\n%d %d\n" % (w, h)):
            return self._bad("djpeg: %s" % r.stderr[:200])
        self.decoded += 1

    def _h264(self, kind, payload, w, h):
        if not payload.startswith(b"\0\0\0\1"):
            return self._bad("Annex B start code")
        if kind == 2:
            self._flush_h264()
            types = {b & 0x1F for b in _nal_headers(payload)}
            if not {7, 8} <= types:
                return self._bad("key frame without SPS and PPS: %s" % sorted(types))
        if kind == 2 or self.h264_run:
            self.h264_run.append((payload, w, h))
        if len(self.h264_run) >= 90:
            self._flush_h264()

    def _flush_h264(self):
        run, self.h264_run = self.h264_run, []
        if not run:
            return
        r = subprocess.run(["ffmpeg", "-v", "error", "-f", "h264", "-i", "pipe:", "-f", "framecrc", "-"],
                           input=b"".join(p for p, _, _ in run), capture_output=True)
        frames = sum(1 for line in r.stdout.splitlines() if line and not line.startswith(b"#"))
        if r.returncode != 0 or r.stderr.strip() or frames != len(run):
            return self._bad("ffmpeg decoded %d of %d: %s" % (frames, len(run), r.stderr[:200]))
        self.decoded += frames


def _nal_headers(payload):
    i = payload.find(b"\0\0\1")
    while i >= 0 and i + 3 < len(payload):
        yield payload[i + 3]
        i = payload.find(b"\0\0\1", i + 3)


# ---- commands ------------------------------------------------------------

def random_command(rng, state):
    valid = [
        lambda: {"type": "view", "x": rng.random() * 0.5, "y": rng.random() * 0.5, "w": rng.uniform(0.2, 0.5),
                 "h": rng.uniform(0.2, 0.5), "pw": rng.choice([390, 800, 1600]), "ph": rng.choice([844, 1600])},
        lambda: {"type": "view"},
        lambda: {"type": "view", "cap": rng.choice([320, 960, 5000])},
        lambda: {"type": "quality", "q": rng.uniform(0.2, 0.9)},
        lambda: {"type": "codec", "v": rng.choice(["jpeg", "h264"])},
        lambda: {"type": "keyframe"},
        lambda: {"type": "bitrate", "bps": rng.choice([100000, 800000, 3000000, 40000000])},
        lambda: {"type": "flow", "pause": True},
        lambda: {"type": "move", "x": rng.random(), "y": rng.random()},
        lambda: {"type": "tap", "x": rng.random(), "y": rng.random()},
        lambda: {"type": "scroll", "x": 0.5, "y": 0.5, "dy": rng.randint(-5, 5)},
        lambda: {"type": "key", "key": rng.choice(["a", "Return", "BackSpace", "Escape"])},
        lambda: {"type": "text", "text": rng.choice(["hi", "é€", "中文"])},
        lambda: {"type": "scale", "level": rng.randint(0, 3)},
    ]
    invalid = [
        lambda: "",
        lambda: "not json",
        lambda: "[1, 2]",
        lambda: '{"type": 7}',
        lambda: '{"type": "view", "x": "a", "w": null, "pw": 1e300}',
        lambda: '{"type": "bitrate", "bps": -99999999999999999999999}',
        lambda: '{"type": "nonsense"}',
        lambda: '{"type": "flow", "pause": "yes"}',
        lambda: b'{"type": "text", "text": "\xff\xfe"}',
        lambda: "{" * rng.randint(1, 5000),
        lambda: "x" * rng.choice([10, 70000]),
    ]
    # A pause is always followed by a resume soon, so records keep coming.
    if state.get("paused") and rng.random() < 0.5:
        state["paused"] = False
        return {"type": "flow", "pause": False}
    c = rng.choice(valid)() if rng.random() < 0.7 else rng.choice(invalid)()
    if isinstance(c, dict) and c.get("type") == "flow":
        state["paused"] = True
    return c


def send(proc, c):
    data = c if isinstance(c, bytes) else (c if isinstance(c, str) else json.dumps(c)).encode()
    try:
        proc.stdin.write(data + b"\n")
        proc.stdin.flush()
        return True
    except (BrokenPipeError, OSError):
        return False


def rss_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        return None
    return None


def slope_per_min(samples):
    n = len(samples)
    if n < 2:
        return 0.0
    mt = sum(t for t, _ in samples) / n
    mv = sum(v for _, v in samples) / n
    num = sum((t - mt) * (v - mv) for t, v in samples)
    den = sum((t - mt) ** 2 for t, _ in samples)
    return num / den * 60 if den else 0.0


# ---- what a session may leave behind -----------------------------------

def shm_segments_of(pid):
    """Shared-memory segments created by `pid` that still exist."""
    out = []
    with open("/proc/sysvipc/shm") as f:
        next(f)
        for line in f:
            cols = line.split()
            if int(cols[4]) == pid:  # cpid
                out.append(cols[1])
    return out


def desktop_state(d):
    keymap = d.run(["xmodmap", "-pke"], check=False).stdout
    modes = d.run(["xrandr", "--query"], check=False).stdout
    return keymap, modes


# ---- part 1 --------------------------------------------------------------

def long_session(helper, seconds, rng, xorg):
    from desktop import VirtualDesktop
    print("part 1: one display session, %.0f s, a command every 100 ms" % seconds, flush=True)
    with VirtualDesktop(size="1920x1080", xorg_dummy=xorg) as d:
        d.window(color="336699", size="900x600", pos="100,100")
        tmp = tempfile.mkdtemp(prefix="soak-")
        env = dict(d.env, TMPDIR=tmp)
        p = subprocess.Popen([helper, "display", "", "30"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        checker = Checker(p.stdout)
        samples, state, sent = [], {}, 0
        t0 = time.monotonic()
        next_sample = t0
        while time.monotonic() - t0 < seconds and p.poll() is None:
            send(p, random_command(rng, state))
            sent += 1
            now = time.monotonic()
            if now >= next_sample:
                v = rss_mb(p.pid)
                if v is not None:
                    samples.append((now - t0, v))
                next_sample += 1
            time.sleep(0.1)
        alive = p.poll() is None
        send(p, {"type": "flow", "pause": False})
        p.stdin.close()
        try:
            status = p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            status = "hung"
        checker.thread.join(timeout=60)
        if not alive:
            fail("part 1: the helper ended during the session (status %s)" % status)
        elif status != 0:
            fail("part 1: end of input gave status %s, not 0" % status)
        left = os.listdir(tmp)
        if left:
            fail("part 1: files left in TMPDIR: %s" % left)
        shutil.rmtree(tmp, ignore_errors=True)
    warm = [(t, v) for t, v in samples if t >= WARMUP]
    span = warm[-1][0] - warm[0][0] if len(warm) > 1 else 0
    window = min(60, span / 5)
    first = [v for t, v in warm if t <= warm[0][0] + window]
    last = [v for t, v in warm if t >= warm[-1][0] - window]
    start = sum(first) / len(first) if first else 0
    end = sum(last) / len(last) if last else 0
    peak = max((v for _, v in warm), default=0)
    slope = slope_per_min(warm)
    print("part 1: %d commands, records jpeg %d, h264 delta %d, key %d; %d decoded; %d bad" %
          (sent, checker.counts[0], checker.counts[1], checker.counts[2], checker.decoded, checker.bad))
    print("part 1: RSS start %.1f MB, end %.1f MB, max %.1f MB, slope %+.2f MB/min over %.0f s" %
          (start, end, peak, slope, span), flush=True)
    # Flat: after warm-up neither the end nor the fitted line rises by more
    # than a fifth of the start and 8 MB (pictures change size with views).
    if warm and (end > start * 1.2 + 8 or slope * span / 60 > start * 0.2 + 8):
        fail("part 1: RSS not flat (start %.1f, end %.1f, slope %+.2f MB/min)" % (start, end, slope))


# ---- part 2 --------------------------------------------------------------

ENDINGS = {
    # ending: (statuses of a display session, of a window session)
    "stdin": ((0,), (0,)),
    "sigterm": ((-signal.SIGTERM,), (0,)),
    "sigkill": ((-signal.SIGKILL,), (-signal.SIGKILL,)),
    "xserver": ((2,), (2,)),
    "window": (None, (2,)),
}


def one_ending(helper, rng, n, xorg):
    from desktop import VirtualDesktop
    kind = rng.choice(["display", "window"])
    ending = rng.choice([e for e, s in ENDINGS.items() if s[kind == "window"] is not None])
    with VirtualDesktop(size="1280x720", xorg_dummy=xorg) as d:
        win, wid = d.window(color="aa3311", size="500x400", pos="60,60")
        before = desktop_state(d)
        tmp = tempfile.mkdtemp(prefix="soak-")
        env = dict(d.env, TMPDIR=tmp)
        args = ["display", "", "30"] if kind == "display" else ["stream", str(wid), "30"]
        p = subprocess.Popen([helper] + args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        checker = Checker(p.stdout)
        errs = []
        err_thread = threading.Thread(target=lambda: errs.extend(p.stderr), daemon=True)
        err_thread.start()
        t_end = time.monotonic() + rng.uniform(1, 6)
        state = {}
        while time.monotonic() < t_end and p.poll() is None:
            send(p, random_command(rng, state))
            time.sleep(0.1)
        send(p, {"type": "flow", "pause": False})
        if ending == "stdin":
            p.stdin.close()
        elif ending == "sigterm":
            p.send_signal(signal.SIGTERM)
        elif ending == "sigkill":
            p.kill()
        elif ending == "xserver":
            d.server.send_signal(signal.SIGKILL)
        elif ending == "window":
            d.close_window(win)
        try:
            status = p.wait(timeout=15)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            status = "hung"
        checker.thread.join(timeout=30)
        err_thread.join(timeout=5)
        want = ENDINGS[ending][kind == "window"]
        what = "part 2 #%d: %s session, %s" % (n, kind, ending)
        ok = status in want
        if not ok:
            fail("%s: status %s, expected %s; stderr %s" % (what, status, want, errs[-3:]))
        if status == 2 and not any(l.startswith(b"stopped: ") for l in errs):
            fail("%s: status 2 without a \"stopped: \" line" % what)
            ok = False
        # A killed helper leaves its keymap to the guard process that watches
        # it: give the guard a moment to put the keymap back.
        leftovers = []
        deadline = time.monotonic() + 10
        while True:
            leftovers = []
            segs = shm_segments_of(p.pid)
            if segs:
                leftovers.append("shared-memory segments %s" % segs)
            if os.listdir(tmp):
                leftovers.append("files in TMPDIR %s" % os.listdir(tmp))
            if ending != "xserver" and desktop_state(d) != before:
                leftovers.append("a changed keymap or screen mode")
            if not leftovers or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        if leftovers:
            fail("%s: left behind %s" % (what, "; ".join(leftovers)))
            ok = False
        shutil.rmtree(tmp, ignore_errors=True)
        print("%s: status %s, %d records, %s" % (what, status, sum(checker.counts.values()),
                                                 "clean" if ok else "FAILED"), flush=True)
        if checker.bad:
            ok = False
    return ending


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--minutes", type=float, default=60)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--xorg", action="store_true",
                    help='Xorg with the dummy driver (root), where "scale" really switches modes; default Xvfb')
    ap.add_argument("--build", default=os.environ.get("LUMARIC_BUILD", os.path.join(HERE, "..", "build")))
    a = ap.parse_args()
    os.environ["LUMARIC_BUILD"] = os.path.abspath(a.build)
    seed = a.seed if a.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    helper = os.path.join(os.environ["LUMARIC_BUILD"], "helper", "lumaric-helper")
    print("soak: %.1f minutes, seed %d, helper %s" % (a.minutes, seed, helper), flush=True)
    total = a.minutes * 60
    long_session(helper, total * 0.8, rng, a.xorg)
    t_end = time.monotonic() + total * 0.2
    endings, n = {}, 0
    while time.monotonic() < t_end or n < len(ENDINGS):
        n += 1
        e = one_ending(helper, rng, n, a.xorg)
        endings[e] = endings.get(e, 0) + 1
    print("part 2: %d sessions ended: %s" % (n, ", ".join("%s %d" % kv for kv in sorted(endings.items()))))
    print("soak: %s (%d failures)" % ("clean" if not FAILURES else "FAILED", len(FAILURES)), flush=True)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
