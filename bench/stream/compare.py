#!/usr/bin/env python3
"""Side-by-side cost of our display stream and ffmpeg's x11grab pipeline.

One 1920x1080 Xvfb desktop shows a moving 30 fps picture (ffplay playing a
lavfi test source with the frame number as a 12-bit bar code in the top left
corner). For the same number of frames each run measures:
  - ours, JPEG (display session, quality 0.55) and H.264 (3 Mbit/s);
  - ffmpeg -f x11grab scaled to 1280x720, MJPEG and libx264 zerolatency at 3 Mbit/s;
and prints CPU milliseconds per frame, the ratio, and the PSNR of each output
against the source frame its bar code names (the reference is the same lavfi
source rendered and scaled to 1280x720 by ffmpeg; the bar code rows are left
out). Then, on a still screen: our change-to-record latency (a root colour
change, timed from the end of the change to the arrival of the record;
includes the wait for the next capture tick) and our CPU cost per second
still versus moving.

Usage: LUMARIC_BUILD=build python3 bench/stream/compare.py [frames]
"""
import math
import os
import resource
import statistics
import subprocess
import sys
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
STEP = 2  # PSNR on every second pixel of every second row


def frame_number(rgb):
    n = 0
    for k in range(BITS):
        x, y = (k * 64 + 32) * W // 1920, 32 * H // 1080
        if records.pixel(rgb, W, x, y)[1] > 128:
            n |= 1 << k
    return n


def subsample(rgb):
    out = bytearray()
    for y in range(64 * H // 1080 + 4, H, STEP):
        row = rgb[y * W * 3:(y + 1) * W * 3]
        for x in range(0, W, STEP):
            out += row[x * 3:x * 3 + 3]
    return bytes(out)


def psnr(a, b):
    se = sum((p - q) * (p - q) for p, q in zip(a, b))
    mse = se / len(a)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def references(numbers):
    """Subsampled reference frames for the given source frame numbers: the
    source is rendered from frame 0 on and the wanted frames kept."""
    want = set(numbers)
    last = max(want)
    p = subprocess.Popen(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", SOURCE, "-vf", "scale=%d:%d" % (W, H),
                          "-frames:v", str(last + 1), "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"],
                         stdout=subprocess.PIPE)
    refs = {}
    for n in range(last + 1):
        data = p.stdout.read(W * H * 3)
        if len(data) < W * H * 3:
            break
        if n in want:
            refs[n] = subsample(data)
    p.stdout.close()
    p.wait()
    return refs


def cpu_of(proc_wait):
    """(status, cpu seconds) of a child, from wait4."""
    pid, status, ru = proc_wait
    return status, ru.ru_utime + ru.ru_stime


def run_ours(d, frames, codec):
    s = records.Session([HELPER, "display", "", "30"], d.env)
    if codec == "h264":
        s.send({"type": "bitrate", "bps": 3000000})
        s.send({"type": "codec", "v": "h264"})
    pred = (lambda r: r.kind != 0) if codec == "h264" else None
    t0 = time.monotonic()
    s.wait_records(frames, timeout=120, pred=pred)
    elapsed = time.monotonic() - t0
    s.proc.stdin.close()
    _, cpu = cpu_of(os.wait4(s.proc.pid, 0))
    s.proc.returncode = 0
    s.finish()
    recs = [r for r in s.snapshot() if pred is None or pred(r)]
    total = len(s.snapshot())
    data = b"".join(r.payload for r in recs) if codec == "h264" else None
    decoded = records.decode_rgb(data, "h264", W, H) if codec == "h264" else \
        [records.decode_rgb(r.payload, "mjpeg", W, H)[0] for r in recs[::max(1, len(recs) // 40)]]
    return {"cpu": cpu, "frames": total, "elapsed": elapsed, "decoded": decoded,
            "bytes": sum(len(r.payload) for r in recs) / max(1, len(recs))}


def run_ffmpeg(d, frames, codec):
    enc = ["-c:v", "mjpeg", "-q:v", "7", "-f", "mjpeg"] if codec == "jpeg" else \
        ["-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-b:v", "3M", "-maxrate", "4500k",
         "-bufsize", "4500k", "-pix_fmt", "yuv420p", "-f", "h264"]
    out = os.path.join(d.tmp, "ff." + codec)
    t0 = time.monotonic()
    p = subprocess.Popen(["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", "30", "-video_size",
                          "1920x1080", "-i", d.display, "-vf", "scale=%d:%d" % (W, H), "-frames:v", str(frames)]
                         + enc + [out], env=d.env, stdin=subprocess.DEVNULL)
    status, cpu = cpu_of(os.wait4(p.pid, 0))
    p.returncode = 0
    elapsed = time.monotonic() - t0
    data = open(out, "rb").read()
    decoded = records.decode_rgb(data, "mjpeg" if codec == "jpeg" else "h264", W, H)
    return {"cpu": cpu, "frames": frames, "elapsed": elapsed, "decoded": decoded[::max(1, len(decoded) // 40)]
            if codec == "jpeg" else decoded, "bytes": len(data) / frames}


def quality(results):
    numbers = {}
    for name, r in results.items():
        picks = r["decoded"][::max(1, len(r["decoded"]) // 30)]
        r["picks"] = [(frame_number(f), subsample(f)) for f in picks]
        for n, _ in r["picks"]:
            numbers[n] = True
    refs = references(numbers.keys())
    for name, r in results.items():
        vals = [psnr(s, refs[n]) for n, s in r["picks"] if n in refs]
        r["psnr"] = statistics.mean(vals) if vals else float("nan")
        r["psnr_n"] = len(vals)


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
    # Still-screen cost over 5 seconds.
    ru0 = open("/proc/%d/stat" % s.proc.pid).read().split()
    time.sleep(5)
    ru1 = open("/proc/%d/stat" % s.proc.pid).read().split()
    tick = os.sysconf("SC_CLK_TCK")
    still = ((int(ru1[13]) + int(ru1[14])) - (int(ru0[13]) + int(ru0[14]))) / tick / 5
    s.close()
    out.sort()
    return statistics.median(out), out[int(len(out) * 0.95) - 1], still


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 150
    with VirtualDesktop(size="1920x1080", wm=False) as d:
        env = dict(d.env, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
        play = subprocess.Popen(["ffplay", "-v", "error", "-an", "-noborder", "-left", "0", "-top", "0", "-x", "1920",
                                 "-y", "1080", "-f", "lavfi", "-i", SOURCE], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        d.procs.append(play)
        time.sleep(2)
        results = {}
        for codec in ("jpeg", "h264"):
            results["ours " + codec] = run_ours(d, frames, codec)
            results["ffmpeg " + codec] = run_ffmpeg(d, frames, codec)
        quality(results)
        moving_cps = results["ours jpeg"]["cpu"] / results["ours jpeg"]["elapsed"]
        play.terminate()
        play.wait()
        time.sleep(0.5)
        med, p95, still_cps = latency(d)
    print("%-12s %8s %8s %10s %8s" % ("run", "frames", "ms/frame", "bytes/frm", "PSNR dB"))
    for name, r in results.items():
        print("%-12s %8d %8.2f %10.0f %8.2f (%d frames)" % (name, r["frames"], 1000 * r["cpu"] / r["frames"],
                                                          r["bytes"], r["psnr"], r["psnr_n"]))
    for codec, target in (("jpeg", 0.25), ("h264", 0.6)):
        a, b = results["ours " + codec], results["ffmpeg " + codec]
        ratio = (a["cpu"] / a["frames"]) / (b["cpu"] / b["frames"])
        print("%s: ours/ffmpeg CPU per frame = %.3f (target <= %.2f); PSNR %.2f vs %.2f dB" %
              (codec, ratio, target, a["psnr"], b["psnr"]))
    print("change-to-record latency: median %.1f ms, p95 %.1f ms (frame interval 33.3 ms)" % (med * 1000, p95 * 1000))
    print("still screen: %.2f ms CPU/s vs moving %.1f ms CPU/s = %.2f%% (target <= 1%%)" %
          (still_cps * 1000, moving_cps * 1000, 100 * still_cps / moving_cps))


if __name__ == "__main__":
    main()
