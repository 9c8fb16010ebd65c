#!/usr/bin/env python3
"""Side-by-side cost and quality of our display stream and ffmpeg's x11grab pipeline.

Moving picture: one 1920x1080 Xvfb desktop shows a 30 fps picture (ffplay
playing a lavfi test source with the frame number as a 12-bit bar code in the
top left corner; started afresh for every run). For the same number of
frames each run measures:
  - ours, JPEG (display session, quality 0.55) and H.264 (3 Mbit/s);
  - ours, JPEG with optimised Huffman tables ("quality" with "optimize"), the
    choice for a stream whose link is short;
  - ffmpeg -f x11grab scaled to 1280x720, MJPEG in 4:2:0 (-pix_fmt yuvj420p,
    like ours; its -q:v chosen so that its bytes per frame come close to
    ours, and a few more so that our luma lies between two of its runs) and
    libx264 zerolatency at 3 Mbit/s;
CPU milliseconds per frame of the pipeline and of the X server, and PSNR and
SSIM against the reference: a lossless grab of the very frame the bar code
names (ffplay started afresh once more, grabbed as raw pixels), scaled to
1280x720 with Lanczos, the same for every pipeline; the bar code rows are
left out. PSNR is given over the three planes at full resolution (the form
of the table) and per plane (Y, U, V), SSIM over all planes and on Y; for
JPEG also ffmpeg's bytes at our luma and its luma at our bytes, interpolated
between its runs.

Typical desktop: a terminal scrolling text and an editor (vim in a second
terminal) typed into with xdotool, for the same seconds with ours (JPEG and
H.264) and with ffmpeg's pipelines; CPU per second of each and of the X
server.

Still screen: our change-to-record latency (a root colour change, from the
end of the change to the arrival of the record) and our CPU per second on a
still screen versus a moving one.

Then every target with its figure; when one is missed, a perf profile of our
JPEG session on the moving picture says where the time goes: each library's
share (TurboJPEG's among them), then the symbols above 2 %.

Usage: LUMARIC_BUILD=build python3 bench/stream/compare.py [frames]
"""
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "stream"))
from desktop import HELPER, VirtualDesktop  # noqa: E402
import records  # noqa: E402

W, H = 1280, 720
BITS = 12
SOURCE = "testsrc2=s=1920x1080:r=30,drawbox=x=0:y=0:w=%d:h=64:color=black:t=fill" % (BITS * 64) + "".join(
    ",drawbox=x=%d:y=0:w=64:h=64:color=white:t=fill:enable='mod(floor(n/%d),2)'" % (k * 64, 1 << k)
    for k in range(BITS))
TOP = 64 * H // 1080 + 4  # rows of the bar code left out of the quality measure
PICKS = 30  # frames of each run measured
FFMPEG_JPEG_Q = 7


def cpu_seconds(pid):
    """CPU time of a running process so far, over its threads, in nanoseconds
    of the scheduler's count (the clock ticks of /proc/PID/stat are too coarse
    for a still screen)."""
    total = 0
    for t in os.listdir("/proc/%d/task" % pid):
        try:
            total += int(open("/proc/%d/task/%s/schedstat" % (pid, t)).read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that just ended
    return total / 1e9


def frame_number(rgb):
    n = 0
    for k in range(BITS):
        x, y = (k * 64 + 32) * W // 1920, 32 * H // 1080
        if records.pixel(rgb, W, x, y)[1] > 128:
            n |= 1 << k
    return n


class Player:
    """ffplay showing the source full screen from frame 0."""

    def __init__(self, d):
        env = dict(d.env, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
        self.p = subprocess.Popen(["ffplay", "-v", "error", "-an", "-noborder", "-left", "0", "-top", "0", "-x",
                                   "1920", "-y", "1080", "-f", "lavfi", "-i", SOURCE], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.5)

    def stop(self):
        self.p.terminate()
        try:
            self.p.wait(timeout=3)
        except subprocess.TimeoutExpired:  # ffplay sometimes hangs in its exit
            self.p.kill()
            self.p.wait()
        time.sleep(0.3)


def pick(frames):
    """About PICKS frames spread over a run: the ones measured."""
    return frames[::max(1, len(frames) // PICKS)]


def run_ours(d, frames, codec, commands=()):
    s = records.Session([HELPER, "display", "", "30"], d.env)
    for c in commands:
        s.send(c)
    if codec == "h264":
        s.send({"type": "bitrate", "bps": 3000000})
        s.send({"type": "codec", "v": "h264"})
    pred = (lambda r: r.kind != 0) if codec == "h264" else None
    x0 = cpu_seconds(d.server.pid)
    s.wait_records(frames, timeout=120, pred=pred)
    s.proc.stdin.close()
    _, status, ru = os.wait4(s.proc.pid, 0)
    xcpu = cpu_seconds(d.server.pid) - x0
    s.proc.returncode = 0
    s.finish()
    recs = [r for r in s.snapshot() if pred is None or pred(r)]
    if codec == "h264":
        decoded = pick(records.decode_rgb(b"".join(r.payload for r in recs), "h264", W, H))
    else:
        decoded = [records.decode_rgb(r.payload, "mjpeg", W, H)[0] for r in pick(recs)]
    n = len(s.snapshot())
    return {"cpu": ru.ru_utime + ru.ru_stime, "xcpu": xcpu, "frames": n, "decoded": decoded,
            "bytes": sum(len(r.payload) for r in recs) / max(1, len(recs))}


def ffmpeg_encoder(codec, q=FFMPEG_JPEG_Q):
    if codec == "jpeg":
        return ["-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", str(q), "-f", "mjpeg"]
    return ["-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-b:v", "3M", "-maxrate", "4500k",
            "-bufsize", "4500k", "-pix_fmt", "yuv420p", "-f", "h264"]


def ffmpeg_grab(d, extra):
    return ["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", "30", "-video_size", "1920x1080", "-i",
            d.display, "-vf", "scale=%d:%d" % (W, H)] + extra


def run_ffmpeg(d, frames, codec, q=FFMPEG_JPEG_Q):
    out = os.path.join(d.tmp, "ff." + codec)
    x0 = cpu_seconds(d.server.pid)
    p = subprocess.Popen(ffmpeg_grab(d, ["-frames:v", str(frames)] + ffmpeg_encoder(codec, q) + [out]), env=d.env,
                         stdin=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    xcpu = cpu_seconds(d.server.pid) - x0
    p.returncode = 0
    data = open(out, "rb").read()
    decoded = pick(records.decode_rgb(data, "mjpeg" if codec == "jpeg" else "h264", W, H))
    return {"cpu": ru.ru_utime + ru.ru_stime, "xcpu": xcpu, "frames": frames, "decoded": decoded,
            "bytes": len(data) / frames, "q": q if codec == "jpeg" else None}


def references(d, numbers, limit=60):
    """Lossless grabs of the source frames with the given numbers, scaled
    with Lanczos: ffplay starts afresh and x11grab's raw pixels are scaled."""
    want, refs = set(numbers), {}
    play = Player(d)
    p = subprocess.Popen(["ffmpeg", "-v", "error", "-f", "x11grab", "-framerate", "60", "-video_size", "1920x1080",
                          "-i", d.display, "-vf", "scale=%d:%d:flags=lanczos+accurate_rnd+full_chroma_int" % (W, H),
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"], env=d.env, stdout=subprocess.PIPE,
                         stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # it ends on a closed pipe
    deadline = time.monotonic() + limit
    top = sorted(want)[len(want) * 9 // 10]  # a misread bar code must not stretch the wait
    while want - set(refs) and time.monotonic() < deadline:
        data = p.stdout.read(W * H * 3)
        if len(data) < W * H * 3:
            break
        n = frame_number(data)
        if n in want and n not in refs:
            refs[n] = data
        if n > top + 30:
            break
    p.stdout.close()  # first: ffmpeg ends only once its write returns
    p.terminate()
    p.wait()
    play.stop()
    return refs


def measure(pairs, tmp):
    """PSNR (dB) and SSIM of (picture, reference) pairs below the bar code,
    means over the frames: over the three planes at full resolution
    ("psnr", "ssim") and per plane ("Y", "U", "V" in dB; "ssimY")."""
    a, b = os.path.join(tmp, "a.rgb"), os.path.join(tmp, "b.rgb")
    with open(a, "wb") as fa, open(b, "wb") as fb:
        for x, y in pairs:
            fa.write(x)
            fb.write(y)
    raw = ["-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "%dx%d" % (W, H), "-i"]
    crop = "crop=%d:%d:0:%d" % (W, H - TOP, TOP)
    out = {}
    for what in ("psnr", "ssim"):
        r = subprocess.run(["ffmpeg", "-hide_banner", "-nostats"] + raw + [a] + raw + [b] + [
            "-lavfi", "[0:v]%s,format=yuv444p[x];[1:v]%s,format=yuv444p[y];[x][y]%s" % (crop, crop, what), "-f",
            "null", "-"], capture_output=True, text=True, timeout=300)
        num = lambda pat: float(re.search(pat, r.stderr).group(1)) if re.search(pat, r.stderr) else float("nan")
        if what == "psnr":
            out["psnr"] = num(r"PSNR .*average:([\d.]+|inf)")
            for k in "YUV":
                out[k] = num(r"PSNR .*\b%s:([\d.]+|inf)" % k.lower())
        else:
            out["ssim"] = num(r"SSIM .*All:([\d.]+)")
            out["ssimY"] = num(r"SSIM .*\bY:([\d.]+)")
    return out


def quality(d, results):
    for r in results.values():
        r["picks"] = [(frame_number(f), f) for f in pick(r["decoded"])]
        del r["decoded"]
    refs = references(d, {n for r in results.values() for n, _ in r["picks"]})
    tmp = tempfile.mkdtemp(prefix="lumaric-quality-")
    try:
        for r in results.values():
            pairs = [(f, refs[n]) for n, f in r["picks"] if n in refs]
            r["n"] = len(pairs)
            nan = float("nan")
            r.update(measure(pairs, tmp) if pairs else {k: nan for k in ("psnr", "ssim", "Y", "U", "V", "ssimY")})
            del r["picks"]
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def interpolate(points, x):
    """y at x on the polyline through (x, y) points sorted by x; beyond the
    ends, the nearest segment extended (None with fewer than two points)."""
    pts = sorted(p for p in points if p[0] == p[0] and p[1] == p[1])
    if len(pts) < 2:
        return None
    i = 1
    while i < len(pts) - 1 and pts[i][0] < x:
        i += 1
    (x0, y0), (x1, y1) = pts[i - 1], pts[i]
    return y0 if x1 == x0 else y0 + (y1 - y0) * (x - x0) / (x1 - x0)


def moving(d, frames):
    """Every run of the moving picture; ffmpeg's JPEG runs at other -q:v are
    kept under "ffmpeg jpeg q" for bytes at equal luma."""
    results, extra = {}, {}
    for codec in ("jpeg", "h264"):
        play = Player(d)
        results["ours " + codec] = run_ours(d, frames, codec)
        play.stop()
        if codec == "jpeg":
            play = Player(d)
            results["ours jpeg-opt"] = run_ours(d, frames, codec, [{"type": "quality", "q": 0.55, "optimize": True}])
            play.stop()
        play = Player(d)
        ff = run_ffmpeg(d, frames, codec)
        if codec == "jpeg":
            # Bytes fall about as 1/q: a few more runs, keeping the one nearest our bytes per frame.
            want, tried = results["ours jpeg"]["bytes"], {ff["q"]: ff}
            for _ in range(3):
                best = min(tried.values(), key=lambda r: abs(r["bytes"] - want))
                q = max(2, min(31, round(best["q"] * best["bytes"] / want)))
                if q in tried:
                    q = best["q"] + (1 if best["bytes"] > want else -1)
                if q in tried or not 2 <= q <= 31:
                    break
                play.stop()
                play = Player(d)
                tried[q] = run_ffmpeg(d, frames, codec, q)
            ff = min(tried.values(), key=lambda r: abs(r["bytes"] - want))
            # Neighbours of the nearest on both sides, so that our luma and
            # bytes fall between two runs (ours may have less luma at equal
            # bytes: more runs at lower quality).
            for q in (ff["q"] - 1, ff["q"] + 1, ff["q"] + 2, ff["q"] + 3, ff["q"] + 5):
                if 2 <= q <= 31 and q not in tried:
                    play.stop()
                    play = Player(d)
                    tried[q] = run_ffmpeg(d, frames, codec, q)
            extra = {"ffmpeg jpeg q%d" % q: r for q, r in tried.items() if r is not ff}
        results["ffmpeg " + codec] = ff
        play.stop()
    everything = dict(results, **extra)
    quality(d, everything)
    return results, [r for k, r in everything.items() if k.startswith("ffmpeg jpeg")]


TEXT = ("The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.\n" * 3)


def desktop_run(seconds=8):
    """CPU per second of each pipeline and of the X server on a typical desktop."""
    out = {}
    with VirtualDesktop(size="1920x1080", wm=False) as d:
        scroll = "i=0; while :; do echo \"$i $(date +%T.%N) scrolling text in a terminal\"; i=$((i+1)); sleep 0.03; done"
        d.procs.append(d.spawn(["xterm", "-geometry", "110x62+0+0", "-e", "bash", "-c", scroll]))
        path = os.path.join(d.tmp, "notes.txt")
        d.procs.append(d.spawn(["xterm", "-geometry", "110x62+970+0", "-e", "vim", "-u", "NONE", path]))
        time.sleep(2)
        d.run(["xdotool", "mousemove", "1400", "500"])  # no window manager: the keyboard follows the pointer
        d.run(["xdotool", "type", "--delay", "20", "i"])
        for name in ("ours jpeg", "ffmpeg jpeg", "ours h264", "ffmpeg h264"):
            codec = name.split()[1]
            typist = subprocess.Popen(["bash", "-c", "while :; do xdotool type --delay 90 \"%s\"; done" % TEXT],
                                      env=d.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if name.startswith("ours"):
                s = records.Session([HELPER, "display", "", "30"], d.env)
                if codec == "h264":
                    s.send({"type": "bitrate", "bps": 3000000})
                    s.send({"type": "codec", "v": "h264"})
                pid = s.proc.pid
            else:
                p = subprocess.Popen(ffmpeg_grab(d, ffmpeg_encoder(codec) + [os.path.join(d.tmp, "desk")]),
                                     env=d.env, stdin=subprocess.DEVNULL)
                pid = p.pid
            time.sleep(1.5)
            c0, x0, t0 = cpu_seconds(pid), cpu_seconds(d.server.pid), time.monotonic()
            time.sleep(seconds)
            c1, x1, t1 = cpu_seconds(pid), cpu_seconds(d.server.pid), time.monotonic()
            if name.startswith("ours"):
                frames = len(s.snapshot())
                s.close()
            else:
                p.terminate()
                p.wait()
                frames = 0
            typist.terminate()
            typist.wait()
            out[name] = {"cps": (c1 - c0) / (t1 - t0), "xcps": (x1 - x0) / (t1 - t0), "records": frames}
    return out


def latency(d, trials=30):
    s = records.Session([HELPER, "display", "", "30"], d.env)
    s.wait_records(1)
    time.sleep(0.5)
    out = []
    for i in range(trials):
        n = len(s.snapshot())
        d.run(["xsetroot", "-solid", "#%02x4080" % (40 + 6 * i)])
        t = time.monotonic()
        r = s.wait_records(n + 1, timeout=5)[n]
        out.append(r.t - t)
        time.sleep(0.15)
    time.sleep(1)
    c0, t0 = cpu_seconds(s.proc.pid), time.monotonic()
    time.sleep(8)
    still = (cpu_seconds(s.proc.pid) - c0) / (time.monotonic() - t0)
    s.close()
    out.sort()
    return statistics.median(out), out[int(len(out) * 0.95) - 1], still


def moving_cost(d, seconds=5):
    """Our CPU per second on the moving picture, and a perf profile of it when asked."""
    play = Player(d)
    s = records.Session([HELPER, "display", "", "30"], d.env)
    s.wait_records(5, timeout=30)
    c0, t0 = cpu_seconds(s.proc.pid), time.monotonic()
    time.sleep(seconds)
    cps = (cpu_seconds(s.proc.pid) - c0) / (time.monotonic() - t0)
    s.close()
    play.stop()
    return cps


def profile(d, seconds=5):
    if not shutil.which("perf"):
        return "perf is not installed; valgrind --tool=callgrind on the helper gives the same by instructions"
    play = Player(d)
    s = records.Session([HELPER, "display", "", "30"], d.env)
    s.wait_records(5, timeout=30)
    data = os.path.join(d.tmp, "perf.data")
    r = subprocess.run(["perf", "record", "-q", "-F", "2000", "-o", data, "-p", str(s.proc.pid), "--", "sleep",
                        str(seconds)], capture_output=True, text=True)
    s.close()
    play.stop()
    if r.returncode != 0:
        return "perf record failed: " + r.stderr.strip()[-300:]
    out = []
    for sort, limit in (("dso", "0.5"), ("dso,symbol", "2")):
        rep = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "--sort", sort,
                              "--percent-limit", limit], capture_output=True, text=True)
        lines = [l for l in rep.stdout.splitlines() if l.strip() and not l.startswith("#")]
        out.append(("each library's share (>= %s %%):\n" % limit if sort == "dso" else
                    "symbols (>= %s %%):\n" % limit) + "\n".join(lines[:20]))
    return "\n".join(out)


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 150
    with VirtualDesktop(size="1920x1080", wm=False) as d:
        results, ff_jpeg = moving(d, frames)
        moving_cps = moving_cost(d)
        med, p95, still_cps = latency(d)
        desk = desktop_run()
        targets = []

        print("moving picture, %d frames, 1920x1080 -> %dx%d" % (frames, W, H))
        print("%-12s %7s %9s %10s %10s %7s %7s %s" % ("run", "frames", "ms/frame", "X ms/frm", "bytes/frm", "PSNR",
                                                      "SSIM", "(frames measured)"))
        for name, r in results.items():
            print("%-12s %7d %9.2f %10.2f %10.0f %7.2f %7.4f (%d)%s" % (
                name, r["frames"], 1000 * r["cpu"] / r["frames"], 1000 * r["xcpu"] / r["frames"], r["bytes"],
                r["psnr"], r["ssim"], r["n"], "  -q:v %d, yuvj420p" % r["q"] if r.get("q") else ""))
        print("\nper plane (PSNR dB; SSIM on Y):")
        print("%-12s %7s %7s %7s %8s" % ("run", "Y", "U", "V", "SSIM Y"))
        for name, r in list(results.items()) + [("  ffmpeg q%d" % r["q"], r) for r in sorted(
                ff_jpeg, key=lambda r: r["q"]) if r is not results["ffmpeg jpeg"]]:
            print("%-12s %7.2f %7.2f %7.2f %8.4f%s" % (name, r["Y"], r["U"], r["V"], r["ssimY"],
                                                       "  %6.0f bytes/frm" % r["bytes"] if r.get("q") else ""))
        print()
        for codec, target in (("jpeg", 0.2), ("h264", 0.5)):
            a, b = results["ours " + codec], results["ffmpeg " + codec]
            ratio = (a["cpu"] / a["frames"]) / (b["cpu"] / b["frames"])
            xratio = (a["xcpu"] / a["frames"]) / max(1e-9, b["xcpu"] / b["frames"])
            print("%s ours/ffmpeg: CPU per frame %.3f, X server per frame %.3f, bytes %.3f, PSNR %+.2f dB, "
                  "SSIM %+.4f" % (codec, ratio, xratio, a["bytes"] / b["bytes"], a["psnr"] - b["psnr"],
                                  a["ssim"] - b["ssim"]))
            print("%s planes ours/ffmpeg: Y %+.2f dB, U %+.2f dB, V %+.2f dB" % (codec, a["Y"] - b["Y"],
                                                                               a["U"] - b["U"], a["V"] - b["V"]))
            targets.append(("%s CPU per frame <= %.2fx ffmpeg's" % (codec, target), ratio <= target,
                            "%.3f" % ratio))
        # ffmpeg's JPEG runs as a curve: its bytes at our luma, its luma at our bytes.
        for name in ("ours jpeg", "ours jpeg-opt"):
            a = results[name]
            at_luma = interpolate([(r["Y"], math.log(r["bytes"])) for r in ff_jpeg], a["Y"])
            at_bytes = interpolate([(math.log(r["bytes"]), r["Y"]) for r in ff_jpeg], math.log(a["bytes"]))
            if at_luma is None or at_bytes is None:
                print("%s: too few ffmpeg runs for equal luma and equal bytes" % name)
                continue
            bytes_ratio = a["bytes"] / math.exp(at_luma)
            print("%s at equal luma (Y %.2f dB): bytes ours/ffmpeg %.3f (%.0f / %.0f); at equal bytes (%.0f): "
                  "Y ours-ffmpeg %+.2f dB" % (name.replace("ours ", ""), a["Y"], bytes_ratio, a["bytes"],
                                              math.exp(at_luma), a["bytes"], a["Y"] - at_bytes))
            if name == "ours jpeg":
                targets.append(("jpeg luma >= ffmpeg's at no more bytes", a["Y"] >= at_bytes and bytes_ratio <= 1,
                                "Y %+.2f dB at equal bytes, bytes %.3f at equal luma" % (a["Y"] - at_bytes,
                                                                                        bytes_ratio)))
        a, b = results["ours jpeg"], results["ours jpeg-opt"]
        print("jpeg optimised Huffman tables / default: bytes %.3f, CPU per frame %.3f (%+.2f ms), Y %+.2f dB" % (
            b["bytes"] / a["bytes"], (b["cpu"] / b["frames"]) / (a["cpu"] / a["frames"]),
            1000 * (b["cpu"] / b["frames"] - a["cpu"] / a["frames"]), b["Y"] - a["Y"]))

        print("\ntypical desktop (terminal scrolling, editor typed into), CPU ms per second:")
        for name, r in desk.items():
            print("  %-12s %7.1f   X server %7.1f%s" % (name, 1000 * r["cps"], 1000 * r["xcps"],
                                                        "   (%d records)" % r["records"] if r["records"] else ""))
        for codec, target in (("jpeg", 0.12), ("h264", 0.3)):
            a, b = desk["ours " + codec], desk["ffmpeg " + codec]
            print("  %s ours/ffmpeg: CPU %.3f, X server %.3f" % (codec, a["cps"] / b["cps"], a["xcps"] / b["xcps"]))
            targets.append(("typical desktop %s CPU <= %.2fx ffmpeg's" % (codec, target), a["cps"] / b["cps"] <= target,
                            "%.3f" % (a["cps"] / b["cps"])))

        encode = results["ours jpeg"]["cpu"] / results["ours jpeg"]["frames"]
        bound = 0.5 / 30 + encode
        print("\nchange-to-record latency: median %.1f ms, p95 %.1f ms (half a frame interval + our JPEG time per "
              "frame = %.1f ms)" % (med * 1000, p95 * 1000, bound * 1000))
        targets.append(("latency median <= 10 ms", med <= 0.010, "%.1f ms" % (med * 1000)))
        share = still_cps / moving_cps
        print("still screen: %.2f ms CPU/s vs moving %.1f ms CPU/s = %.2f%%" % (still_cps * 1000, moving_cps * 1000,
                                                                               100 * share))
        targets.append(("still screen <= 0.5% of moving", share <= 0.005, "%.2f%%" % (100 * share)))

        print()
        missed = [t for t in targets if not t[1]]
        for name, ok, fig in targets:
            print("%-58s %-8s %s" % (name, "met" if ok else "MISSED", fig))
        if not missed:
            print("all targets met")
        else:
            print("\nwhere our time goes (perf, JPEG session on the moving picture):")
            print(profile(d))


if __name__ == "__main__":
    main()
