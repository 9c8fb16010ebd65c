#include "platform/linux/screen_saver.h"

#include "platform/linux/session_bus.h"

namespace lumaric {
namespace {

// GetActive of one screen saver service; nothing when it does not answer.
std::optional<bool> screenSaverActive(GDBusConnection* bus, const char* name, const char* path) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, name, "GetActive", nullptr, G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 300, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  gboolean active = FALSE;
  g_variant_get(reply, "(b)", &active);
  g_variant_unref(reply);
  return active != FALSE;
}

}  // namespace

std::optional<nlohmann::json> screenSaverSessionInfo() {
  GDBusConnection* bus = sessionBus();
  if (!bus) return std::nullopt;
  auto active = screenSaverActive(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
  if (!active) active = screenSaverActive(bus, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver");
  if (!active) return std::nullopt;
  return nlohmann::json{{"screenIsLocked", *active}};
}

}  // namespace lumaric
