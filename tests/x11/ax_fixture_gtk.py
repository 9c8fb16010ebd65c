"""A small GTK 3 window for the accessibility backend tests: a text entry, a
password entry, a multi-line text view and a button. Run it with the system
interpreter (/usr/bin/python3). Prints "ready" once shown, "pressed" when the
button is activated; ends when stdin closes."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    win = Gtk.Window(title="ax-fixture")
    win.set_default_size(420, 300)
    win.move(120, 90)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    entry = Gtk.Entry()
    entry.set_text("plain")
    password = Gtk.Entry()
    password.set_visibility(False)
    password.set_text("secret")
    view = Gtk.TextView()
    view.get_buffer().set_text("one\ntwo")
    view.set_size_request(-1, 120)
    button = Gtk.Button(label="Go")
    button.connect("clicked", lambda *_: print("pressed", flush=True))
    for w in (entry, password, view, button):
        box.pack_start(w, False, False, 0)
    win.add(box)
    win.connect("destroy", Gtk.main_quit)
    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, lambda *a: Gtk.main_quit() if not sys.stdin.readline() else True)
    win.show_all()
    GLib.timeout_add(300, lambda: print("ready", flush=True) and False)
    Gtk.main()


main()
