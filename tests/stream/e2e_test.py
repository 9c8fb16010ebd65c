"""End-to-end streaming sessions on virtual X desktops, decoded with real
decoders (djpeg for JPEG, ffmpeg/ffprobe for H.264)."""
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import HELPER, VirtualDesktop  # noqa: E402
import records  # noqa: E402
from records import Session, close_to, djpeg_rgb, pixel  # noqa: E402

RED = (200, 60, 30)     # fixture colours with distinct channels
BLUE = (30, 90, 210)


def records_wait(predicate, timeout=10):
    """Polls until predicate() holds; False at the timeout."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if predicate():
                return True
        except IndexError:
            pass
        time.sleep(0.05)
    return False


def hexrgb(c):
    return "%02x%02x%02x" % c


def annexb(recs):
    """The payloads from the first key frame on, as one H.264 stream."""
    first = next(i for i, r in enumerate(recs) if r.kind == 2)
    return b"".join(r.payload for r in recs[first:]), len(recs) - first


def decode_h264(recs):
    data, n = annexb(recs)
    w, h = recs[-1].w, recs[-1].h
    frames = records.decode_rgb(data, "h264", w, h)
    return frames, n


def box_left(rgb, w, y=360):
    """Left edge of the pattern's box on row y: first column of the box colour."""
    for x in range(w):
        if close_to(pixel(rgb, w, x, y), (80, 200, 60), 24):
            return x
    return None


def view_size(rect, display, scale=1.0, cap=1280, pw=1600, ph=1600):
    """The output size a view rectangle (record fields, 0..65535) gets on a
    display of `display` points: the source's aspect, width first, bounded by
    cap and the viewer's size, sides rounded down to multiples of 16."""
    # The fields are the fractions truncated to 16 bits: the source size to a
    # tenth of a point undoes that.
    sw, sh = (round(n * v / 65535, 1) for n, v in zip(display, rect[2:]))
    max_w, max_h = max(min(cap, pw), 64), min(cap, ph)
    w = min(sw * scale, max_w)
    h = sh * w / sw
    if h > (max_h * 1.05 if max_h >= 64 else 67.2):
        h = min(sh * scale, max_h)
        w = sw * h / sh
    return max(int(w) // 16 * 16, 64), max(int(h) // 16 * 16, 64)


class PatternTest(unittest.TestCase):
    def test_box_sits_where_its_formula_says(self):
        s = Session([HELPER, "pattern", "30"], os.environ)
        try:
            recs = s.wait_records(8)
        finally:
            status, _ = s.close()
        self.assertEqual(status, 0)
        for r in recs[:8]:
            self.assertEqual((r.kind, r.w, r.h, r.rect), (0, 1280, 720, (0, 0, 65535, 65535)))
            w, h, rgb = djpeg_rgb(r.payload)
            self.assertEqual((w, h), (1280, 720))
            left = box_left(rgb, w)
            self.assertIsNotNone(left)
            # The frame number from the background's blue ramp at x = 0 (mod 256),
            # and the box from it: left = 12 n mod 1180.
            blue = pixel(rgb, w, 0, 100)[2]
            ns = [n for n in range(0, 1180 * 2) if abs(12 * n % 1180 - left) <= 1]
            self.assertTrue(any(min(abs(n % 256 - blue), 256 - abs(n % 256 - blue)) <= 6 for n in ns),
                            (left, blue))
            # 100 columns wide, rows 301 to 419.
            # (chroma is shared by two columns, so edges are checked a step in)
            self.assertTrue(close_to(pixel(rgb, w, left + 97, 360), (80, 200, 60), 24))
            if left + 103 < w:
                self.assertFalse(close_to(pixel(rgb, w, left + 103, 360), (80, 200, 60), 24))
            self.assertTrue(close_to(pixel(rgb, w, left + 50, 303), (80, 200, 60), 24))
            self.assertTrue(close_to(pixel(rgb, w, left + 50, 417), (80, 200, 60), 24))
            self.assertEqual(pixel(rgb, w, left + 50, 296)[1] // 16, 296 % 256 // 16)
            self.assertEqual(pixel(rgb, w, left + 50, 424)[1] // 16, 424 % 256 // 16)
        lefts = [box_left(djpeg_rgb(r.payload)[2], 1280) for r in recs[:8]]
        steps = [(b - a) % 1180 for a, b in zip(lefts, lefts[1:])]
        self.assertTrue(all(d % 12 in (0, 1, 11) and d > 1 for d in steps), steps)  # +-1: JPEG edges

    def test_rate_zero_fires_once_a_second(self):
        s = Session([HELPER, "pattern", "0"], os.environ)
        try:
            s.wait_records(1)
            time.sleep(2.5)
            n = len(s.snapshot())
        finally:
            s.close()
        self.assertGreaterEqual(n, 2)
        self.assertLessEqual(n, 4)

    def test_h264_pattern_decodes_and_box_moves(self):
        s = Session([HELPER, "pattern", "30"], os.environ)
        try:
            s.send({"type": "codec", "v": "h264"})
            recs = s.wait_records(20, pred=lambda r: r.kind != 0)
        finally:
            s.close()
        h264 = [r for r in s.snapshot() if r.kind != 0]
        self.assertEqual(h264[0].kind, 2)
        self.assertEqual(h264[0].payload[:5], b"\x00\x00\x00\x01\x67")  # SPS first
        frames, n = decode_h264(h264)
        self.assertEqual(len(frames), n)
        left = box_left(frames[-1], 1280)
        self.assertIsNotNone(left)
        self.assertTrue(close_to(pixel(frames[-1], 1280, left + 50, 360), (80, 200, 60), 24))


class DisplayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = VirtualDesktop(size="1280x720").__enter__()
        cls.win, cls.wid = cls.d.window(color=hexrgb(RED), size="400x300", pos="200,150")

    @classmethod
    def tearDownClass(cls):
        cls.d.close()

    def test_fixture_colour_at_its_place_in_jpeg_and_h264(self):
        s = Session([HELPER, "display"], self.d.env)
        try:
            r = s.wait_records(1)[0]
            self.assertEqual((r.kind, r.w, r.h, r.rect), (0, 1280, 720, (0, 0, 65535, 65535)))
            w, h, rgb = djpeg_rgb(r.payload)
            self.assertTrue(close_to(pixel(rgb, w, 400, 320), RED, 6), pixel(rgb, w, 400, 320))
            self.assertFalse(close_to(pixel(rgb, w, 100, 600), RED, 40))
            cursor = s.wait_err("@cursor ")
            self.assertRegex(cursor, r"^@cursor -?\d+\.\d{5} -?\d+\.\d{5}$")
            s.send({"type": "codec", "v": "h264"})
            s.wait_records(1, pred=lambda r: r.kind == 2)
        finally:
            status, _ = s.close()
        self.assertEqual(status, 0)
        h264 = [r for r in s.snapshot() if r.kind != 0]
        frames, n = decode_h264(h264)
        self.assertTrue(close_to(pixel(frames[-1], 1280, 400, 320), RED, 8), pixel(frames[-1], 1280, 400, 320))
        data, _ = annexb(h264)
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", "-f", "h264", "pipe:0"],
                               input=data, capture_output=True, check=True)
        stream = json.loads(probe.stdout)["streams"][0]
        self.assertEqual(stream["profile"], "High")
        self.assertEqual(stream["color_range"], "pc")  # full range, as the pixels are

    def test_cursor_reports_follow_moves_and_warps(self):
        s = Session([HELPER, "display"], self.d.env)
        try:
            s.wait_err("@cursor ")
            # xdotool's absolute moves warp the pointer; relative moves go through XTest.
            steps = [(["mousemove", "320", "180"], "@cursor 0.25000 0.25000"),
                     (["mousemove_relative", "--", "320", "180"], "@cursor 0.50000 0.50000"),
                     (["mousemove", "1280", "0"], "@cursor 0.99922 0.00000")]
            for args, line in steps:
                with self.subTest(args=args):
                    self.d.run(["xdotool"] + args)
                    self.assertEqual(s.wait_err(line, timeout=3), line)
        finally:
            status, _ = s.close()
        self.assertEqual(status, 0)

    def test_small_changes_leave_no_stale_pixels(self):
        # A small window moved in steps: the capture redoes only the damaged
        # parts, so every record must show it at its new place and nothing of
        # it at the old ones; at full size (conversion alone) and at half
        # width (2:1 blocks across, the height redone whole).
        win, wid = self.d.window(title="mover", color=hexrgb(BLUE), size="120x80", pos="600,400")
        places = [(600, 400), (640, 420), (100, 100), (1000, 500), (604, 402)]
        try:
            for view, (ow, oh) in ((None, (1280, 720)), ({"type": "view", "x": 0, "y": 0, "w": 1, "h": 1,
                                                           "pw": 640, "ph": 640}, (640, 352))):
                s = Session([HELPER, "display"], self.d.env)
                try:
                    s.wait_records(1)
                    if view:
                        s.send(view)
                        s.wait_records(1, pred=lambda r: r.w == ow)
                    for i, (x, y) in enumerate(places):
                        self.d.run(["xdotool", "windowmove", str(wid), str(x), str(y)])
                        here = [(x + 60, y + 50)]
                        gone = [(px + 60, py + 50) for px, py in places[:i] if abs(px - x) > 130 or abs(py - y) > 90]

                        def shown():
                            recs = [r for r in s.snapshot() if r.w == ow]
                            _, _, rgb = djpeg_rgb(recs[-1].payload)
                            at = lambda p: pixel(rgb, ow, p[0] * ow // 1280, p[1] * oh // 720)  # noqa: E731
                            return all(close_to(at(p), BLUE, 12) for p in here) and \
                                not any(close_to(at(p), BLUE, 40) for p in gone)

                        self.assertTrue(records_wait(shown), "view %s, place %d" % (view, i))
                finally:
                    s.close()
        finally:
            self.d.close_window(win)

    def test_view_crops_and_stamps_the_rectangle(self):
        s = Session([HELPER, "display"], self.d.env)
        try:
            s.wait_records(1)
            # The window's quarter: display (160..480, 90..270) shows the
            # window from x = 200, y = 150 on.
            s.send({"type": "view", "x": 0.125, "y": 0.125, "w": 0.25, "h": 0.25})
            s.send({"type": "keyframe"})
            r = s.wait_records(1, pred=lambda r: r.rect != (0, 0, 65535, 65535))[0]
        finally:
            s.close()
        self.assertEqual(r.rect, (8191, 8191, 16383, 16383))
        self.assertEqual((r.w, r.h), (320, 176))
        w, h, rgb = djpeg_rgb(r.payload)
        self.assertTrue(close_to(pixel(rgb, w, 300, 160), RED, 8), pixel(rgb, w, 300, 160))
        self.assertFalse(close_to(pixel(rgb, w, 10, 10), RED, 40))

    def test_every_record_carries_the_view_it_was_captured_with(self):
        # Views of different shapes, 90 ms apart, while the screen keeps
        # changing, on a large display in H.264 so that frames queue up: a
        # record that pairs one view's picture with another's rectangle shows
        # up as a size that does not follow its rectangle.
        size = (2560, 1600)
        big = {"cap": 2560, "pw": 2560, "ph": 2560}
        left = {"x": 0, "y": 0, "w": 0.5, "h": 1, **big}
        bottom = {"x": 0, "y": 0.5, "w": 1, "h": 0.5, **big}
        stop = threading.Event()
        with VirtualDesktop(size="%dx%d" % size, wm=False) as d:
            def change_screen():
                n = 0
                while not stop.is_set():
                    d.run(["xsetroot", "-solid", "#%02x%02x40" % (n % 256, 255 - n % 256)])
                    n += 7

            s = Session([HELPER, "display", "", "60"], d.env)
            painter = threading.Thread(target=change_screen, daemon=True)
            try:
                s.wait_records(1)  # the display is known: views apply from here on
                painter.start()
                s.send({"type": "codec", "v": "h264"})
                s.send({"type": "view", **big})
                start = s.wait_records(1, pred=lambda r: r.kind != 0 and (r.w, r.h) == size)[0]
                for i in range(40):
                    s.send({"type": "view", **(left if i % 2 == 0 else bottom)})
                    time.sleep(0.09)
                s.send({"type": "view", **big})
                s.wait_records(1, pred=lambda r: r.rect == (0, 0, 65535, 65535) and r.t > time.monotonic() - 0.05)
            finally:
                stop.set()
                painter.join(timeout=10)
                s.close()
        recs = s.snapshot()
        recs = recs[recs.index(start):]

        def fits(r):
            return (r.w, r.h) == view_size(r.rect, size, cap=2560, pw=2560, ph=2560)

        for rect in [(0, 0, 32767, 65535), (0, 32767, 65535, 32767)]:
            self.assertGreater(sum(1 for r in recs if r.rect == rect and fits(r)), 20, rect)
        wrong = [(i, r) for i, r in enumerate(recs) if not fits(r)]
        self.assertEqual(wrong, [], "%d of %d records" % (len(wrong), len(recs)))

    def test_pause_keeps_the_newest_and_resume_writes_exactly_it(self):
        s = Session([HELPER, "display", "", "30"], self.d.env)
        p2 = None
        try:
            s.wait_records(1)
            time.sleep(0.3)
            s.send({"type": "flow", "pause": True})
            time.sleep(0.2)
            before = len(s.snapshot())
            p1, _ = self.d.window(color=hexrgb(BLUE), size="200x200", pos="900,100", settle=0.5)
            self.d.close_window(p1)
            time.sleep(0.3)
            p2, _ = self.d.window(color="20c020", size="200x200", pos="900,400", settle=0.6)
            self.assertEqual(len(s.snapshot()), before)  # nothing while paused
            s.send({"type": "flow", "pause": False})
            time.sleep(0.8)
            after = s.snapshot()[before:]
        finally:
            s.close()
            if p2:
                self.d.close_window(p2)
        self.assertEqual(len(after), 1, after)
        w, h, rgb = djpeg_rgb(after[0].payload)
        self.assertTrue(close_to(pixel(rgb, w, 1000, 500), (0x20, 0xc0, 0x20), 8))
        self.assertFalse(close_to(pixel(rgb, w, 1000, 200), BLUE, 40))

    def test_keyframe_on_a_still_screen_repeats_as_kind_2(self):
        s = Session([HELPER, "display"], self.d.env)
        try:
            s.send({"type": "codec", "v": "h264"})
            s.wait_records(1, pred=lambda r: r.kind == 2)
            time.sleep(0.6)
            n = len(s.snapshot())
            t0 = time.monotonic()
            s.send({"type": "keyframe"})
            r = s.wait_records(n + 1)[n]
        finally:
            s.close()
        self.assertEqual(r.kind, 2)
        self.assertGreaterEqual(r.t - t0, 0.15)
        self.assertLess(r.t - t0, 1.0)
        self.assertEqual((r.w, r.h), (1280, 720))


class WindowTest(unittest.TestCase):
    def listed(self, d, wid):
        out = d.helper("windows").stdout
        for e in json.loads(out):
            if e["id"] == wid:
                return e
        raise AssertionError("window %d not listed" % wid)

    def test_covered_window_is_streamed_whole(self):
        with VirtualDesktop(size="1280x720") as d:
            _, wid = d.window(color=hexrgb(RED), size="300x200", pos="100,100")
            d.window(color=hexrgb(BLUE), size="600x500", pos="50,50")  # covers it
            e = self.listed(d, wid)
            s = Session([HELPER, "stream", str(wid)], d.env)
            try:
                r = s.wait_records(1)[0]
            finally:
                s.close()
            self.assertEqual((r.w, r.h), (int(e["w"] * 2), int(e["h"] * 2)))
            self.assertEqual(r.rect, (0, 0, 65535, 65535))
            w, h, rgb = djpeg_rgb(r.payload)
            for x, y in [(w // 2, h // 2), (w // 4, h * 3 // 4), (w * 3 // 4, h * 3 // 4)]:
                self.assertTrue(close_to(pixel(rgb, w, x, y), RED, 8), (x, y, pixel(rgb, w, x, y)))

    def test_resize_changes_size_and_restarts_with_a_key_frame(self):
        with VirtualDesktop(size="1280x720") as d:
            _, wid = d.window(color=hexrgb(RED), size="300x200", pos="100,100")
            e = self.listed(d, wid)
            s = Session([HELPER, "stream", str(wid), "15"], d.env)
            try:
                s.send({"type": "codec", "v": "h264"})
                first = s.wait_records(1, pred=lambda r: r.kind == 2)[0]
                self.assertEqual((first.w, first.h), (int(e["w"] * 2), int(e["h"] * 2)))
                d.run(["xdotool", "windowsize", str(wid), "500", "350"])
                time.sleep(0.3)
                e2 = self.listed(d, wid)
                want = (int(e2["w"] * 2) & ~1, int(e2["h"] * 2) & ~1)
                new = s.wait_records(1, timeout=5, pred=lambda r: (r.w, r.h) == want)[0]
                s.send({"type": "keyframe"})
                time.sleep(0.5)
            finally:
                s.close()
            recs = [r for r in s.snapshot() if r.kind != 0]
            self.assertEqual(new.kind, 2)
            old = [r for r in recs if (r.w, r.h) == (first.w, first.h)]
            self.assertTrue(recs.index(old[-1]) < recs.index(new))
            frames = records.decode_rgb(b"".join(r.payload for r in recs[recs.index(new):]), "h264", *want)
            self.assertTrue(close_to(pixel(frames[-1], want[0], want[0] // 2, want[1] // 2), RED, 8))


    def test_a_resize_the_watch_ignores_is_followed(self):
        # The half-second watch lets a change of one point pass; the capture
        # itself reports every new size, so the output follows it anyway.
        with VirtualDesktop(size="1280x720") as d:
            _, wid = d.window(color=hexrgb(RED), size="300x200", pos="100,100")
            e = self.listed(d, wid)
            s = Session([HELPER, "stream", str(wid), "15"], d.env)
            try:
                first = s.wait_records(1)[0]
                self.assertEqual((first.w, first.h), (int(e["w"] * 2), int(e["h"] * 2)))
                d.run(["xdotool", "windowsize", str(wid), "301", "201"])
                e2 = self.listed(d, wid)
                self.assertEqual((e2["w"] - e["w"], e2["h"] - e["h"]), (1, 1))
                want = (int(e2["w"] * 2), int(e2["h"] * 2))
                new = s.wait_records(1, timeout=5, pred=lambda r: (r.w, r.h) == want)[0]
                time.sleep(1.6)  # three more looks of the watch
            finally:
                s.close()
            recs = s.snapshot()
            after = recs[recs.index(new):]
            self.assertEqual({(r.w, r.h) for r in after}, {want})
            w, h, rgb = djpeg_rgb(after[-1].payload)
            self.assertEqual((w, h), want)
            self.assertTrue(close_to(pixel(rgb, w, w // 2, h // 2), RED, 8))


class H264Test(unittest.TestCase):
    def test_records_decode_and_switches_apply_on_the_next_frame(self):
        s = Session([HELPER, "pattern", "30"], os.environ)
        try:
            s.wait_records(3)
            s.send({"type": "bitrate", "bps": 25000000})
            s.send({"type": "codec", "v": "h264"})
            s.wait_records(40, pred=lambda r: r.kind != 0)
            s.send({"type": "bitrate", "bps": 300000})
            mark = len(s.snapshot())
            s.wait_records(mark + 40)
            s.send({"type": "codec", "v": "jpeg"})
            s.wait_records(3, pred=lambda r: r.kind == 0 and s.snapshot().index(r) > mark + 40)
        finally:
            status, _ = s.close()
        self.assertEqual(status, 0)
        recs = s.snapshot()
        kinds = "".join(str(r.kind) for r in recs)
        # JPEG, then H.264 starting with a key frame, then JPEG again: no mixing.
        self.assertRegex(kinds, r"^0+2[12]+0+$")
        h264 = [r for r in recs if r.kind != 0]
        frames, n = decode_h264(h264)
        self.assertEqual(len(frames), n)
        i = mark - kinds.index("2")
        high = sum(len(r.payload) for r in h264[10:i])
        low = sum(len(r.payload) for r in h264[i + 10:i + 40])
        self.assertLess(low / 30, 0.6 * high / (i - 10))


class ControlsTest(unittest.TestCase):
    def test_event_answers_and_bad_lines(self):
        s = Session([HELPER, "pattern", "30"], os.environ)
        try:
            for line in ["", "[1]", "not json", '{"type":7}', '{"type":"view","cap":1e308,"pw":1e300}',
                         '{"type":"bitrate","bps":-99999999999999999999999}', '{"type":"tap","x":"q"}',
                         "x" * 3000000, '{"type":"quality","q":0.2}']:
                s.send(line)
            s.send({"type": "fit"})
            s.send({"type": "fitRegion", "aspect": 9})
            s.send({"type": "unfit"})
            s.send({"type": "scale", "level": 3})
            fit = s.wait_err("@fit {\"error\"")
            s.wait_err("@fit {\"ok\"")
            scale = s.wait_err("@scale ")
            n = len(s.snapshot())
            s.wait_records(n + 5)
            self.assertIsNone(s.proc.poll())
        finally:
            status, _ = s.close()
        self.assertEqual(fit, '@fit {"error":"不是窗口"}')
        self.assertEqual(json.loads(scale[len("@scale "):]), {"pending": True, "level": 3})
        self.assertIn('@fit {"ok":true,"restored":true}', s.errors())
        self.assertEqual(s.errors().count('@fit {"error":"不是窗口"}'), 2)
        self.assertEqual(status, 0)

    def test_closing_input_ends_quickly_while_encoding(self):
        s = Session([HELPER, "pattern", "120"], os.environ)
        s.send({"type": "codec", "v": "h264"})
        s.wait_records(10, pred=lambda r: r.kind != 0)
        status, took = s.close()
        self.assertEqual(status, 0)
        # Sanitizer builds run a few times slower (scripts/sanitize).
        self.assertLess(took, 1.0 * float(os.environ.get("LUMARIC_TIME_SCALE", "1")))


    def test_closing_input_ends_the_session_while_output_is_not_read(self):
        # A paused phone: its service stops reading standard output, so the
        # record being written waits; the end of input still ends the session.
        for commands in ([{"type": "flow", "pause": True}],
                         [{"type": "flow", "pause": True}, {"type": "flow", "pause": False}]):
            with self.subTest(commands=commands):
                p = subprocess.Popen([HELPER, "pattern", "60"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
                try:
                    deadline = time.monotonic() + 20
                    while not writer_blocked(p.pid) and time.monotonic() < deadline:
                        time.sleep(0.02)
                    self.assertTrue(writer_blocked(p.pid))
                    for c in commands:
                        p.stdin.write(json.dumps(c).encode() + b"\n")
                    p.stdin.close()
                    status = p.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    status = None
                finally:
                    p.kill()
                    data = p.stdout.read()
                    p.wait()
                    p.stdout.close()
                self.assertEqual(status, 0)
                # Whole records, one after the other; the last may be cut
                # short where the process ended with it half written.
                recs = records.parse(data)
                self.assertGreater(len(recs), 0)
                for r in recs:
                    self.assertEqual((r.kind, r.w, r.h), (0, 1280, 720))
                    self.assertTrue(r.payload.startswith(b"\xff\xd8"))


def writer_blocked(pid):
    """Whether a thread of the process waits inside a write to standard
    output (system call 1 on file descriptor 1)."""
    tasks = "/proc/%d/task" % pid
    for t in os.listdir(tasks):
        try:
            with open(os.path.join(tasks, t, "syscall")) as f:
                if f.read().split()[:2] == ["1", "0x1"]:
                    return True
        except OSError:
            pass
    return False


class FailuresTest(unittest.TestCase):
    def test_unknown_window(self):
        with VirtualDesktop(size="640x480", wm=False) as d:
            s = Session([HELPER, "stream", "12345"], d.env)  # input stays open
            status = s.proc.wait(timeout=10)
            s.finish()
            s.wait_err("start failed")
            self.assertEqual(status, 3)
            self.assertIn("start failed: window not found", s.errors())

    def test_window_closed_stops_the_stream(self):
        with VirtualDesktop(size="640x480") as d:
            p, wid = d.window(color=hexrgb(RED), size="200x200")
            s = Session([HELPER, "stream", str(wid)], d.env)
            s.wait_records(1)
            d.close_window(p)
            status = s.proc.wait(timeout=10)
            s.finish()
            self.assertEqual(status, 2)
            self.assertTrue(any(l.startswith("stopped: ") for l in s.errors()), s.errors())

    def test_x_server_gone_stops_the_stream(self):
        with VirtualDesktop(size="640x480", wm=False) as d:
            s = Session([HELPER, "display"], d.env)
            s.wait_records(1)
            d.server.send_signal(signal.SIGKILL)
            status = s.proc.wait(timeout=10)
            s.finish()
            self.assertEqual(status, 2)
            self.assertTrue(any(l.startswith("stopped: ") for l in s.errors()), s.errors())


class ModeSwitchTest(unittest.TestCase):
    """A display whose mode changes under a running stream (Xorg with the dummy driver)."""

    def test_stream_survives_mode_switches_and_shows_the_new_screen(self):
        with VirtualDesktop(xorg_dummy=True, wm=False) as d:
            d.run(["xsetroot", "-solid", "#" + hexrgb(BLUE)])
            s = Session([HELPER, "display", "", "10"], d.env)
            try:
                s.wait_records(1)
                for width, height in ((800, 600), (1280, 720)):
                    modeline = d.run(["cvt", "-r", str(width), str(height)]).stdout.splitlines()[-1].split()[1:]
                    name = modeline[0].strip('"')
                    d.run(["xrandr", "--newmode", name] + modeline[1:])
                    d.run(["xrandr", "--addmode", "DUMMY0", name])
                    d.run(["xrandr", "--output", "DUMMY0", "--mode", name])
                    t = time.monotonic()
                    time.sleep(0.3)
                    d.run(["xsetroot", "-solid", "#" + hexrgb(RED)])
                    recs = s.wait_records(1, pred=lambda r: r.t > t + 0.3)
                    w, h, rgb = djpeg_rgb(recs[-1].payload)
                    self.assertEqual((w, h), (recs[-1].w, recs[-1].h))
                    # The output follows the display's new shape.
                    self.assertEqual((w, h), view_size(recs[-1].rect, (width, height)))
                    self.assertTrue(close_to(pixel(rgb, w, w // 2, h // 2), RED, 12), pixel(rgb, w, w // 2, h // 2))
                    d.run(["xsetroot", "-solid", "#" + hexrgb(BLUE)])
                self.assertIsNone(s.proc.poll())
                self.assertFalse([l for l in s.errors() if l.startswith("stopped")], s.errors())
            finally:
                status, _ = s.close()
            self.assertEqual(status, 0)


if __name__ == "__main__":
    unittest.main()
