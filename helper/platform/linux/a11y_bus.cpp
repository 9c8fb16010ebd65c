#include "platform/linux/a11y_bus.h"

#include <gio/gio.h>

#include "platform/linux/session_bus.h"

namespace lumaric {
namespace {

// Each D-Bus round trip gives up after this long: a desktop that does not
// answer at once counts as one that does not allow.
constexpr int kCallTimeoutMs = 300;
const char* const kA11yBusName = "org.a11y.Bus";
const char* const kA11yBusPath = "/org/a11y/bus";
const char* const kStatusInterface = "org.a11y.Status";
const char* const kEnabledProperty = "IsEnabled";

// One call to the accessibility bus launcher; nullptr when it fails or times
// out. Service activation is allowed: the session bus starts the launcher
// (a service of this session, ended with it) the first time it is asked.
GVariant* callLauncher(GDBusConnection* bus, const char* interface, const char* method, GVariant* args,
                       const GVariantType* replyType) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kA11yBusName, kA11yBusPath, interface, method, args, replyType,
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  g_clear_error(&error);
  return reply;
}

// The AT-SPI bus answers with its address.
bool a11yBusAnswers(GDBusConnection* bus) {
  GVariant* reply = callLauncher(bus, kA11yBusName, "GetAddress", nullptr, G_VARIANT_TYPE("(s)"));
  if (!reply) return false;
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  bool answers = address && *address;
  g_variant_unref(reply);
  return answers;
}

// org.a11y.Status IsEnabled; nothing when it cannot be read or is not a boolean.
std::optional<bool> a11yEnabled(GDBusConnection* bus) {
  GVariant* reply = callLauncher(bus, "org.freedesktop.DBus.Properties", "Get",
                                 g_variant_new("(ss)", kStatusInterface, kEnabledProperty), G_VARIANT_TYPE("(v)"));
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<bool> enabled;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) enabled = g_variant_get_boolean(value) != FALSE;
  g_variant_unref(value);
  g_variant_unref(reply);
  return enabled;
}

// Turns IsEnabled on (the launcher also stores it as the desktop's
// toolkit-accessibility setting); whether the launcher accepted it.
bool enableA11y(GDBusConnection* bus) {
  GVariant* reply =
      callLauncher(bus, "org.freedesktop.DBus.Properties", "Set",
                   g_variant_new("(ssv)", kStatusInterface, kEnabledProperty, g_variant_new_boolean(TRUE)), nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

bool a11yBusAnswers() {
  GDBusConnection* bus = sessionBus();
  return bus && a11yBusAnswers(bus);
}

std::optional<bool> a11yEnabled() {
  GDBusConnection* bus = sessionBus();
  if (!bus) return std::nullopt;
  return a11yEnabled(bus);
}

bool enableA11y() {
  GDBusConnection* bus = sessionBus();
  return bus && enableA11y(bus);
}

// This is the permission only: the desktop lets assistive clients in. Whether
// this helper can read trees is a separate matter (the capability
// caps.accessibility: the bus answers). On Linux the prompt is the switch itself: setting IsEnabled is what
// the desktop's accessibility settings do. No bus is ever autolaunched (the
// session bus comes from sessionBus()), and nothing is cached, so a desktop
// that turns accessibility off is seen at the next call.
bool a11yTrusted(bool prompt) {
  GDBusConnection* bus = sessionBus();
  if (!bus || !a11yBusAnswers(bus)) return false;
  std::optional<bool> enabled = a11yEnabled(bus);
  if (enabled.value_or(false) || !prompt) return enabled.value_or(false);
  if (!enableA11y(bus)) return false;
  return a11yEnabled(bus).value_or(false);
}

}  // namespace lumaric
