#pragma once
// The D-Bus session bus, opened once and kept for the life of the process.
#include <gio/gio.h>

namespace lumaric {

// The session bus named by $DBUS_SESSION_BUS_ADDRESS, else the per-user socket
// $XDG_RUNTIME_DIR/bus; nullptr when there is none. Never autolaunches a bus
// daemon (that one would outlive the process).
GDBusConnection* sessionBus();

}  // namespace lumaric
