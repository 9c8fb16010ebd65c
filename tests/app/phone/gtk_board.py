"""A GTK 3 window for the phone test: a coloured background, a big button
that switches the background to another colour, and a text entry. Prints
"ready", then JSON lines: {"clicked": N} on each click and {"text": ...} on
every change of the entry. Ends when stdin closes. Run it with the system
interpreter (/usr/bin/python3, which has gi)."""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

COLOURS = ["#2a9d8f", "#c0392b"]


def main():
    win = Gtk.Window(title="phone board")
    win.set_default_size(480, 360)
    win.move(520, 60)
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

    def clicked(_):
        clicks[0] += 1
        paint(clicks[0] % 2)
        print(json.dumps({"clicked": clicks[0]}), flush=True)

    button.connect("clicked", clicked)
    entry.connect("changed", lambda _: print(json.dumps({"text": entry.get_text()}), flush=True))
    win.connect("destroy", Gtk.main_quit)
    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, lambda *a: Gtk.main_quit() if not sys.stdin.readline() else True)
    win.show_all()
    GLib.idle_add(lambda: print("ready", flush=True) and False)
    Gtk.main()


main()
