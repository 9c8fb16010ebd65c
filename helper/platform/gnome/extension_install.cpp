#include "platform/gnome/extension_install.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <gio/gio.h>

#include "platform/gnome/shell_windows.h"

namespace lumaric {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> besideTheHelper() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  for (fs::path dir : {exe.parent_path() / "gnome-shell-extension",
                       exe.parent_path().parent_path() / "Resources" / "gnome-shell-extension"}) {
    fs::path p = dir / kShellExtensionUuid;
    if (fs::exists(p / "metadata.json", ec)) return p;
  }
  return std::nullopt;
}

std::optional<fs::path> usersExtensions() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return fs::path(data) / "gnome-shell" / "extensions";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / "gnome-shell" / "extensions";
  return std::nullopt;
}

// Adds the extension to org.gnome.shell's enabled-extensions (and takes it
// off disabled-extensions); nothing changes when the schema is not installed.
// Returns whether it was enabled before.
std::optional<bool> enable() {
  GSettingsSchemaSource* src = g_settings_schema_source_get_default();
  GSettingsSchema* schema = src ? g_settings_schema_source_lookup(src, "org.gnome.shell", TRUE) : nullptr;
  if (!schema) return std::nullopt;
  GSettings* s = g_settings_new_full(schema, nullptr, nullptr);
  auto edit = [&](const char* key, bool present) {
    gchar** now = g_settings_get_strv(s, key);
    std::vector<const char*> out;
    bool had = false;
    for (gchar** v = now; v && *v; ++v) {
      if (std::string(*v) == kShellExtensionUuid) {
        had = true;
        if (!present) continue;
      }
      out.push_back(*v);
    }
    if (present && !had) out.push_back(kShellExtensionUuid);
    out.push_back(nullptr);
    if (had != present) g_settings_set_strv(s, key, out.data());
    g_strfreev(now);
    return had;
  };
  bool was = edit("enabled-extensions", true);
  edit("disabled-extensions", false);
  g_settings_sync();
  g_object_unref(s);
  g_settings_schema_unref(schema);
  return was;
}

}  // namespace

ExtensionInstall installShellExtension(const std::optional<std::string>& from) {
  auto dest = usersExtensions();
  if (!dest) return ExtensionInstall::Unavailable;
  std::error_code ec;
  fs::path target = *dest / kShellExtensionUuid;
  bool copied = false;
  if (!fs::exists(target / "metadata.json", ec)) {
    auto src = from ? std::optional<fs::path>(*from) : besideTheHelper();
    if (!src) return ExtensionInstall::Unavailable;
    fs::create_directories(target, ec);
    if (ec) return ExtensionInstall::Unavailable;
    fs::copy(*src, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) return ExtensionInstall::Unavailable;
    copied = true;
  }
  auto was = enable();
  if (!was) return copied ? ExtensionInstall::Installed : ExtensionInstall::Unavailable;
  if (copied) return ExtensionInstall::Installed;
  return *was ? ExtensionInstall::AlreadyThere : ExtensionInstall::Enabled;
}

}  // namespace lumaric
