"""A GTK 3 window whose left click pops up a menu (an override-redirect
window of its own) with one purple item, "Pick me", at the pointer, and
whose right click opens a green dialog (a window transient for it) centred
on it. Prints "ready", then {"menu": "Pick me"} when the item is chosen and
{"dialog": "pressed"} when the dialog is clicked (which closes it).
Arguments: TITLE X,Y. Ends when stdin closes. Run it with the system
interpreter."""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402


def main():
    title, pos = sys.argv[1], sys.argv[2]
    x, y = (int(v) for v in pos.split(","))
    win = Gtk.Window(title=title)
    win.set_default_size(400, 300)
    win.move(x, y)
    css = Gtk.CssProvider()
    css.load_from_data(b"window { background: #f1c40f; } menu, menuitem { background: #8e44ad; color: #fff; }"
                       b" menuitem { min-height: 60px; min-width: 160px; } window.dialog { background: #27ae60; }")
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    menu = Gtk.Menu()
    item = Gtk.MenuItem(label="Pick me")
    item.connect("activate", lambda _: print(json.dumps({"menu": "Pick me"}), flush=True))
    menu.append(item)
    menu.show_all()
    menu.attach_to_widget(win, None)

    def dialog():
        d = Gtk.Window(title="phone dialog", transient_for=win, type_hint=Gdk.WindowTypeHint.DIALOG)
        d.get_style_context().add_class("dialog")
        d.set_default_size(200, 120)
        d.set_position(Gtk.WindowPosition.CENTER_ON_PARENT)
        d.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)

        def clicked(*_):
            print(json.dumps({"dialog": "pressed"}), flush=True)
            d.destroy()

        d.connect("button-press-event", clicked)
        d.show_all()

    def pressed(_w, e):
        if e.button == 1:
            menu.popup_at_pointer(e)
        elif e.button == 3:
            dialog()
        return True

    win.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
    win.connect("button-press-event", pressed)
    win.connect("destroy", Gtk.main_quit)
    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, lambda *_: bool(sys.stdin.readline()) or Gtk.main_quit())
    win.show_all()
    GLib.idle_add(lambda: print("ready", flush=True) and False)
    Gtk.main()


main()
