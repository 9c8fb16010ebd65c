#include "platform/linux/app_icon.h"

#include <memory>

#include <cairo.h>
#include <gdk/gdk.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
#include <librsvg/rsvg.h>

namespace lumaric {
namespace {

template <class T>
struct GUnref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

bool endsWith(const std::string& s, const char* suffix) {
  std::string x(suffix);
  return s.size() >= x.size() && g_ascii_strcasecmp(s.c_str() + s.size() - x.size(), suffix) == 0;
}

// Draws the file into the middle of the square, in proportion.
bool drawFile(cairo_t* cr, const std::string& file, int size) {
  if (endsWith(file, ".svg") || endsWith(file, ".svgz")) {
    GPtr<RsvgHandle> svg(rsvg_handle_new_from_file(file.c_str(), nullptr));
    if (!svg) return false;
    RsvgRectangle viewport{0, 0, double(size), double(size)};
    return rsvg_handle_render_document(svg.get(), cr, &viewport, nullptr);
  }
  GPtr<GdkPixbuf> pix(gdk_pixbuf_new_from_file_at_scale(file.c_str(), size, size, TRUE, nullptr));
  if (!pix) return false;
  int w = gdk_pixbuf_get_width(pix.get()), h = gdk_pixbuf_get_height(pix.get());
  gdk_cairo_set_source_pixbuf(cr, pix.get(), (size - w) / 2.0, (size - h) / 2.0);
  cairo_paint(cr);
  return true;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The file that shows `icon` at `size`: a file icon's own path, else the
// theme's nearest match for one of its names.
std::optional<std::string> iconFile(GIcon* icon, int size) {
  if (G_IS_FILE_ICON(icon)) {
    char* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
    if (!path) return std::nullopt;
    std::string p = path;
    g_free(path);
    return p;
  }
  GPtr<GtkIconTheme> theme(gtk_icon_theme_new());
  std::string name = currentIconTheme();
  gtk_icon_theme_set_custom_theme(theme.get(), name.c_str());
  GPtr<GtkIconInfo> info(gtk_icon_theme_lookup_by_gicon(theme.get(), icon, size, GTK_ICON_LOOKUP_FORCE_SIZE));
  if (!info) return std::nullopt;
  const char* file = gtk_icon_info_get_filename(info.get());
  if (!file) return std::nullopt;
  return std::string(file);
}

}  // namespace

std::string currentIconTheme() {
  // The GNOME setting the user chose, else GTK's own file, else the setting's default.
  std::string chosen, fallback;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
  if (schema) {
    if (g_settings_schema_has_key(schema, "icon-theme")) {
      GPtr<GSettings> settings(g_settings_new("org.gnome.desktop.interface"));
      if (GVariant* v = g_settings_get_user_value(settings.get(), "icon-theme")) {
        if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) chosen = g_variant_get_string(v, nullptr);
        g_variant_unref(v);
      }
      char* d = g_settings_get_string(settings.get(), "icon-theme");
      if (d) fallback = d;
      g_free(d);
    }
    g_settings_schema_unref(schema);
  }
  if (!chosen.empty()) return chosen;
  char* ini = g_build_filename(g_get_user_config_dir(), "gtk-3.0", "settings.ini", nullptr);
  GKeyFile* kf = g_key_file_new();
  if (g_key_file_load_from_file(kf, ini, G_KEY_FILE_NONE, nullptr)) {
    char* v = g_key_file_get_string(kf, "Settings", "gtk-icon-theme-name", nullptr);
    if (v) chosen = v;
    g_free(v);
  }
  g_key_file_free(kf);
  g_free(ini);
  if (!chosen.empty()) return chosen;
  return fallback.empty() ? "hicolor" : fallback;
}

std::optional<std::string> desktopEntryPath(const std::string& appId) {
  if (appId.empty()) return std::nullopt;
  GPtr<GDesktopAppInfo> info(g_desktop_app_info_new((appId + ".desktop").c_str()));
  if (!info) return std::nullopt;
  const char* file = g_desktop_app_info_get_filename(info.get());
  if (!file) return std::nullopt;
  return std::string(file);
}

std::optional<std::string> desktopEntryIconPng(const std::string& entryPath, int size) {
  if (size <= 0) return std::nullopt;
  GPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(entryPath.c_str()));
  if (!info) return std::nullopt;
  GIcon* icon = g_app_info_get_icon(G_APP_INFO(info.get()));  // owned by the entry
  if (!icon) return std::nullopt;
  auto file = iconFile(icon, size);
  if (!file) return std::nullopt;
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
  if (!drawFile(cr.get(), *file, size)) return std::nullopt;
  cairo_surface_flush(surface.get());
  std::string png;
  if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &png) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return png;
}

}  // namespace lumaric
