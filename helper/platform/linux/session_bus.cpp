#include "platform/linux/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace lumaric {
namespace {

std::string busAddress() {
  const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (env && *env) return env;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return "";
  std::string path = std::string(runtime) + "/bus";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return "";
  return "unix:path=" + path;
}

}  // namespace

GDBusConnection* sessionBus() {
  static std::once_flag once;
  static GDBusConnection* bus = nullptr;
  std::call_once(once, [] {
    std::string address = busAddress();
    if (address.empty()) return;
    bus = g_dbus_connection_new_for_address_sync(address.c_str(),
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, nullptr);
    if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  });
  return bus;
}

}  // namespace lumaric
