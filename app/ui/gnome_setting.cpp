#include "gnome_setting.h"

#include <gio/gio.h>

namespace vemo {

std::optional<std::string> gnomeStringSetting(const char* schemaId, const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
  if (!schema) return std::nullopt;
  std::optional<std::string> out;
  if (g_settings_schema_has_key(schema, key)) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar* v = g_settings_get_string(settings, key);
    if (v) out = v;
    g_free(v);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return out;
}

}  // namespace vemo
