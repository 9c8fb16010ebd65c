"""Reading the helper's frame records and decoding them with real decoders."""
import os
import select
import struct
import subprocess
import tempfile
import threading
import time


class Record:
    def __init__(self, kind, w, h, rect, payload, t):
        self.kind, self.w, self.h, self.rect, self.payload, self.t = kind, w, h, rect, payload, t

    def __repr__(self):
        return "Record(kind=%d, %dx%d, rect=%s, %d bytes)" % (self.kind, self.w, self.h, self.rect, len(self.payload))


def parse(data):
    """All whole records of a byte string."""
    out, off = [], 0
    while len(data) - off >= 17:
        n, kind, w, h, x, y, rw, rh = struct.unpack(">IBHHHHHH", data[off:off + 17])
        if len(data) - off - 17 < n:
            break
        out.append(Record(kind, w, h, (x, y, rw, rh), data[off + 17:off + 17 + n], 0.0))
        off += 17 + n
    return out


class Session:
    """A running streaming session: records are read on a thread as they come,
    each stamped with its arrival time; commands go to standard input."""

    def __init__(self, cmd, env):
        self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.records = []
        self.err_lines = []
        self.lock = threading.Lock()
        self._out = threading.Thread(target=self._read_out, daemon=True)
        self._err = threading.Thread(target=self._read_err, daemon=True)
        self._out.start()
        self._err.start()

    def _read_exact(self, n):
        buf = b""
        while len(buf) < n:
            chunk = self.proc.stdout.read(n - len(buf))
            if not chunk:
                return None
            buf += chunk
        return buf

    def _read_out(self):
        while True:
            head = self._read_exact(17)
            if head is None:
                return
            n, kind, w, h, x, y, rw, rh = struct.unpack(">IBHHHHHH", head)
            payload = self._read_exact(n) if n else b""
            if payload is None:
                return
            with self.lock:
                self.records.append(Record(kind, w, h, (x, y, rw, rh), payload, time.monotonic()))

    def _read_err(self):
        for line in self.proc.stderr:
            with self.lock:
                self.err_lines.append((time.monotonic(), line.decode("utf-8", "replace").rstrip("\n")))

    def send(self, obj_or_text):
        import json
        text = obj_or_text if isinstance(obj_or_text, str) else json.dumps(obj_or_text)
        self.proc.stdin.write(text.encode() + b"\n")
        self.proc.stdin.flush()

    def snapshot(self):
        with self.lock:
            return list(self.records)

    def errors(self):
        with self.lock:
            return [l for _, l in self.err_lines]

    def wait_records(self, n, timeout=10, pred=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            recs = [r for r in self.snapshot() if pred is None or pred(r)]
            if len(recs) >= n:
                return recs
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        raise AssertionError("expected %d records, got %d; stderr: %s" %
                             (n, len([r for r in self.snapshot() if pred is None or pred(r)]), self.errors()[-5:]))

    def wait_err(self, prefix, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for l in self.errors():
                if l.startswith(prefix):
                    return l
            time.sleep(0.02)
        raise AssertionError("no stderr line starting with %r; got %s" % (prefix, self.errors()[-5:]))

    def close(self, timeout=5):
        """Closes standard input; returns (status, seconds until it ended)."""
        t0 = time.monotonic()
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        status = self.proc.wait(timeout=timeout)
        took = time.monotonic() - t0
        self.finish()
        return status, took

    def finish(self):
        """Waits for the readers and closes the pipes of an ended session."""
        self._out.join(timeout=5)
        self._err.join(timeout=5)
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                f.close()
            except (BrokenPipeError, OSError):
                pass

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def decode_rgb(data, fmt, w, h):
    """Decodes a JPEG file or an H.264 Annex B stream with ffmpeg to RGB24
    frames, letting ffmpeg honour the range and matrix the stream declares."""
    r = subprocess.run(["ffmpeg", "-v", "error", "-f", fmt, "-i", "pipe:0", "-f", "rawvideo", "-pix_fmt", "rgb24",
                        "pipe:1"], input=data, capture_output=True, timeout=60)
    if r.returncode != 0 or r.stderr.strip():
        raise AssertionError("ffmpeg could not decode: " + r.stderr.decode()[-500:])
    size = w * h * 3
    return [r.stdout[i:i + size] for i in range(0, len(r.stdout) - size + 1, size)]


def djpeg_rgb(data):
    """Decodes one JPEG with libjpeg-turbo's djpeg; returns (w, h, rgb bytes)."""
    r = subprocess.run(["djpeg", "-pnm"], input=data, capture_output=True, timeout=30, check=True)
    head, rest = r.stdout.split(b"\n", 1)
    dims, rest = rest.split(b"\n", 1)
    maxval, pixels = rest.split(b"\n", 1)
    w, h = map(int, dims.split())
    return w, h, pixels


def pixel(rgb, w, x, y):
    i = (y * w + x) * 3
    return tuple(rgb[i:i + 3])


def close_to(a, b, tol):
    return all(abs(p - q) <= tol for p, q in zip(a, b))
