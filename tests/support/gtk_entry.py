"""A GTK 3 window with one text entry, for typing tests. Run it with the
system interpreter (/usr/bin/python3, which has gi). Prints "ready" once the
entry has the focus, then {"text": ...} as a JSON line on every change, and
ends when stdin closes."""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    win = Gtk.Window(title="gtk-entry")
    win.set_default_size(400, 80)
    win.move(100, 100)
    entry = Gtk.Entry()
    win.add(entry)

    def changed(_):
        print(json.dumps({"text": entry.get_text()}), flush=True)

    entry.connect("changed", changed)
    announced = []

    def focused(*_):
        if not announced:
            announced.append(True)
            print("ready", flush=True)
        return False

    entry.connect("focus-in-event", focused)
    win.connect("destroy", Gtk.main_quit)

    def stdin_closed(*_):
        print(json.dumps({"final": entry.get_text()}), flush=True)
        Gtk.main_quit()
        return False

    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, lambda *a: stdin_closed() if not sys.stdin.readline() else True)
    win.show_all()
    win.present()
    entry.grab_focus()
    Gtk.main()


main()
