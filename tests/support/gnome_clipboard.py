"""Another program's use of a GNOME session, for tests: through a mutter
remote-desktop session of its own (no window needed).

  gnome_clipboard.py --read          prints the clipboard's text (exit 1: none)
  gnome_clipboard.py --own TEXT      takes the clipboard with TEXT, prints "owned",
                                     serves it until standard input closes
  gnome_clipboard.py --seat          gives the headless seat a keyboard and a
                                     pointer (the session's), as a desktop's own
                                     devices would, prints "seated", holds them
                                     until standard input closes"""
import os
import sys

from gi.repository import Gio, GLib

RD = "org.gnome.Mutter.RemoteDesktop"
SC = "org.gnome.Mutter.ScreenCast"
TEXT = "text/plain;charset=utf-8"


def call(bus, dest, path, iface, method, args=None):
    return bus.call_sync(dest, path, iface, method, args, None, 0, 5000, None)


def session(bus):
    rd = call(bus, RD, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession")[0]
    sid = call(bus, RD, rd, "org.freedesktop.DBus.Properties", "Get",
               GLib.Variant("(ss)", (RD + ".Session", "SessionId")))[0]
    sc = call(bus, SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
              GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", sid)},)))[0]
    call(bus, SC, sc, SC + ".Session", "RecordMonitor", GLib.Variant("(sa{sv})", ("Meta-0", {})))
    call(bus, RD, rd, RD + ".Session", "Start")
    return rd


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    rd = session(bus)
    iface = RD + ".Session"
    if sys.argv[1] == "--seat":
        print("seated", flush=True)
        sys.stdin.read()
        return
    if sys.argv[1] == "--read":
        owner = {}
        loop = GLib.MainLoop()

        def changed(_c, _s, _p, _i, _m, params):
            opts = params.unpack()[0]
            owner.update(opts)
            loop.quit()

        bus.signal_subscribe(None, iface, "SelectionOwnerChanged", rd, None, 0, changed)
        call(bus, RD, rd, iface, "EnableClipboard", GLib.Variant("(a{sv})", ({},)))
        GLib.timeout_add(1000, loop.quit)
        loop.run()
        types = owner.get("mime-types", ())
        # mutter sends the types as a tuple holding the list.
        if isinstance(types, tuple) and types and isinstance(types[0], list):
            types = types[0]
        if TEXT not in types:
            sys.exit(1)
        r = bus.call_with_unix_fd_list_sync(RD, rd, iface, "SelectionRead", GLib.Variant("(s)", (TEXT,)), None, 0,
                                            5000, None, None)
        fd = r[1].get(r[0].unpack()[0])
        os.set_blocking(fd, True)
        with os.fdopen(fd, "rb") as f:
            data = f.read()
        sys.stdout.write(data.decode())
        return
    text = sys.argv[2].encode()

    def transfer(_c, _s, _p, _i, _m, params):
        mime, serial = params.unpack()
        r = bus.call_with_unix_fd_list_sync(RD, rd, iface, "SelectionWrite", GLib.Variant("(u)", (serial,)), None, 0,
                                            5000, None, None)
        fd = r[1].get(r[0].unpack()[0])
        with os.fdopen(fd, "wb") as f:
            f.write(text)
        call(bus, RD, rd, iface, "SelectionWriteDone", GLib.Variant("(ub)", (serial, True)))

    bus.signal_subscribe(None, iface, "SelectionTransfer", rd, None, 0, transfer)
    call(bus, RD, rd, iface, "EnableClipboard", GLib.Variant("(a{sv})", ({},)))
    call(bus, RD, rd, iface, "SetSelection",
         GLib.Variant("(a{sv})", ({"mime-types": GLib.Variant("as", [TEXT, "text/plain"])},)))
    print("owned", flush=True)
    loop = GLib.MainLoop()
    GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                      lambda *_: (loop.quit(), False)[1])
    loop.run()


if __name__ == "__main__":
    main()
