#include "gnome_setting_write.h"

#include <gio/gio.h>

bool setGnomeString(const char* schemaId, const char* key, const char* value) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
  if (!schema) return false;
  GSettings* s = g_settings_new_full(schema, nullptr, nullptr);
  const bool ok = g_settings_set_string(s, key, value);
  g_settings_sync();
  g_object_unref(s);
  g_settings_schema_unref(schema);
  return ok;
}
