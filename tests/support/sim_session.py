"""A streaming or endless subcommand of the helper on the simulated backend,
driven through its standard input, for the command-line tests."""
import json
import os
import subprocess
import tempfile
import threading
import time

from desktop import HELPER


class SimSession:
    """One helper session on a simulated world (a dict, written to a file of
    its own); standard error lines are collected in `err` as they come."""

    def __init__(self, world, *args, records=False):
        self.args = args
        self.dir = tempfile.TemporaryDirectory()
        world_path = os.path.join(self.dir.name, "world.json")
        self.log_path = os.path.join(self.dir.name, "log.jsonl")
        with open(world_path, "w") as f:
            json.dump(world, f)
        self.proc = subprocess.Popen([HELPER, "--world", world_path, "--log", self.log_path, *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE if records else subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self.err = []
        self.reader = threading.Thread(target=self._read_err, daemon=True)
        self.reader.start()

    def _read_err(self):
        for line in self.proc.stderr:
            self.err.append(line.decode(errors="replace"))

    def await_first_record(self, timeout=10):
        """Waits for the first bytes of a frame record (the capture has
        started), then keeps standard output read."""
        first = threading.Event()

        def drain():
            while self.proc.stdout.read1(65536):
                first.set()
            first.set()

        threading.Thread(target=drain, daemon=True).start()
        return first.wait(timeout) and self.proc.poll() is None

    def send(self, *commands):
        for c in commands:
            self.proc.stdin.write((json.dumps(c) + "\n").encode())
        self.proc.stdin.flush()

    def log(self):
        try:
            with open(self.log_path) as f:
                return [json.loads(l) for l in f if l.strip()]
        except FileNotFoundError:
            return []

    def wait_for(self, pred, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if pred(self.log()):
                return True
            time.sleep(0.02)
        return False

    def close(self, timeout=10):
        self.proc.stdin.close()  # the end of input ends the session
        return self.proc.wait(timeout=timeout)

    def stop(self):
        """Kills the helper if it still runs, and cleans up."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(timeout=5)
        for f in (self.proc.stdin, self.proc.stderr, self.proc.stdout):
            if f and not f.closed:
                f.close()
        self.dir.cleanup()

    def wait_line(self, pred, timeout=5):
        """Whether a line of standard error (without its line end) matches in time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(pred(l.rstrip("\n")) for l in self.err):
                return True
            time.sleep(0.02)
        return False

    def lines(self):
        return [l.rstrip("\n") for l in self.err]

    def err_text(self):
        self.reader.join(timeout=5)
        return "".join(self.err)
