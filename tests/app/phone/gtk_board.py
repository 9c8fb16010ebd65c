"""A GTK 3 window for the phone test: a coloured background, a big button
that switches the background to another colour, and a text entry. Prints
"ready", then JSON lines: {"clicked": N} on each click and {"text": ...} on
every change of the entry, {"press": BUTTON} for presses and {"scroll":
"up"|"down"|...} for wheel steps on the background, each with "t", the
wall-clock time in ms. A line
"toggle" on stdin switches the colour as a click does ({"toggled": N}); the
window ends when stdin closes. Arguments: [TITLE [X,Y]]. Run it with the
system interpreter (/usr/bin/python3, which has gi)."""
import json
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

COLOURS = ["#2a9d8f", "#c0392b"]


def main():
    title = sys.argv[1] if len(sys.argv) > 1 else "phone board"
    x, y = (int(v) for v in (sys.argv[2] if len(sys.argv) > 2 else "520,60").split(","))
    win = Gtk.Window(title=title)
    win.set_default_size(480, 360)
    win.move(x, y)
    css = Gtk.CssProvider()
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)

    def paint(i):
        css.load_from_data(("window { background: %s; } entry { font-size: 20px; }" % COLOURS[i]).encode())

    paint(0)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=20)
    box.set_border_width(60)
    button = Gtk.Button(label="Change colour")
    entry = Gtk.Entry()
    box.pack_start(button, True, True, 0)
    box.pack_start(entry, False, False, 0)
    win.add(box)
    clicks = [0]

    def say(**kw):
        kw["t"] = time.time() * 1000
        print(json.dumps(kw), flush=True)

    def switch(what):
        clicks[0] += 1
        paint(clicks[0] % 2)
        say(**{what: clicks[0]})

    def stdin_line(*_):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        if line.strip() == "toggle":
            switch("toggled")
        return True

    button.connect("clicked", lambda _: switch("clicked"))
    entry.connect("changed", lambda _: say(text=entry.get_text()))
    win.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.SCROLL_MASK)
    win.connect("button-press-event", lambda _w, e: say(press=e.button) and False)
    scrolls = {Gdk.ScrollDirection.UP: "up", Gdk.ScrollDirection.DOWN: "down",
               Gdk.ScrollDirection.LEFT: "left", Gdk.ScrollDirection.RIGHT: "right"}

    def scrolled(_w, e):
        if e.direction == Gdk.ScrollDirection.SMOOTH:
            _, dx, dy = e.get_scroll_deltas()
            say(scroll="up" if dy < 0 else "down" if dy > 0 else "left" if dx < 0 else "right")
        else:
            say(scroll=scrolls.get(e.direction))
        return False

    win.connect("scroll-event", scrolled)
    win.connect("destroy", Gtk.main_quit)
    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, stdin_line)
    win.show_all()
    GLib.idle_add(lambda: print("ready", flush=True) and False)
    Gtk.main()


main()
