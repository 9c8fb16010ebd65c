#include "platform/gnome/gnome_displays.h"

#include <algorithm>
#include <cmath>

namespace lumaric {

uint32_t connectorId(const std::string& connector) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : connector) h = (h ^ c) * 16777619u;
  return h ? h : 1;
}

std::vector<GnomeMonitor> parseDisplayState(GVariant* state) {
  std::vector<GnomeMonitor> out;
  if (!state || !g_variant_is_of_type(state, G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})")))
    return out;
  Variant monitors(g_variant_get_child_value(state, 1)), logical(g_variant_get_child_value(state, 2)),
      props(g_variant_get_child_value(state, 3));
  uint32_t layoutMode = 1;
  g_variant_lookup(props.get(), "layout-mode", "u", &layoutMode);
  // Each monitor's modes by connector.
  struct Phys {
    std::string connector;
    std::vector<DisplayMode> modes;
    std::optional<size_t> current;
  };
  std::vector<Phys> phys;
  for (size_t i = 0; i < g_variant_n_children(monitors.get()); ++i) {
    Variant m(g_variant_get_child_value(monitors.get(), i));
    const char* connector = nullptr;
    g_variant_get_child(m.get(), 0, "(&ssss)", &connector, nullptr, nullptr, nullptr);
    Phys p{connector, {}, std::nullopt};
    Variant modes(g_variant_get_child_value(m.get(), 1));
    for (size_t k = 0; k < g_variant_n_children(modes.get()); ++k) {
      Variant mode(g_variant_get_child_value(modes.get(), k));
      int32_t w = 0, h = 0;
      double refresh = 0, preferredScale = 1;
      g_variant_get_child(mode.get(), 1, "i", &w);
      g_variant_get_child(mode.get(), 2, "i", &h);
      g_variant_get_child(mode.get(), 3, "d", &refresh);
      g_variant_get_child(mode.get(), 4, "d", &preferredScale);
      Variant mprops(g_variant_get_child_value(mode.get(), 6));
      gboolean isCurrent = FALSE;
      g_variant_lookup(mprops.get(), "is-current", "b", &isCurrent);
      if (isCurrent) p.current = p.modes.size();
      p.modes.push_back(DisplayMode{uint64_t(k + 1), double(w), double(h), w, h, true});
    }
    phys.push_back(std::move(p));
  }
  for (size_t i = 0; i < g_variant_n_children(logical.get()); ++i) {
    Variant lm(g_variant_get_child_value(logical.get(), i));
    int32_t x = 0, y = 0;
    double scale = 1;
    gboolean primary = FALSE;
    g_variant_get_child(lm.get(), 0, "i", &x);
    g_variant_get_child(lm.get(), 1, "i", &y);
    g_variant_get_child(lm.get(), 2, "d", &scale);
    g_variant_get_child(lm.get(), 4, "b", &primary);
    Variant specs(g_variant_get_child_value(lm.get(), 5));
    if (g_variant_n_children(specs.get()) == 0) continue;
    const char* connector = nullptr;
    g_variant_get_child(specs.get(), 0, "(&ssss)", &connector, nullptr, nullptr, nullptr);
    auto p = std::find_if(phys.begin(), phys.end(), [&](const Phys& q) { return q.connector == connector; });
    if (p == phys.end() || !p->current) continue;
    if (scale <= 0) scale = 1;
    GnomeMonitor g;
    g.connector = connector;
    g.id = connectorId(g.connector);
    g.scale = scale;
    g.primary = primary;
    // Points per pixel along each axis of the current mode.
    double div = layoutMode == 1 ? scale : 1;
    for (DisplayMode m : p->modes) {
      m.width = std::round(m.pixelWidth / div);
      m.height = std::round(m.pixelHeight / div);
      g.modes.push_back(m);
    }
    g.current = g.modes[*p->current];
    g.bounds = Rect{double(x), double(y), g.current->width, g.current->height};
    g.layout = Point{double(x), double(y)};
    out.push_back(std::move(g));
  }
  auto main = std::find_if(out.begin(), out.end(), [](const GnomeMonitor& m) { return m.primary; });
  if (main == out.end()) main = out.begin();
  if (main != out.end()) {
    std::rotate(out.begin(), main, main + 1);
    double ox = out[0].bounds.x, oy = out[0].bounds.y;
    for (auto& m : out) m.bounds.x -= ox, m.bounds.y -= oy;
  }
  return out;
}

std::vector<GnomeMonitor> GnomeDisplays::monitors() {
  Variant r = bus_.call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                        "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr, nullptr, nullptr, 3000);
  return parseDisplayState(r.get());
}

std::optional<GnomeMonitor> GnomeDisplays::monitor(uint32_t display) {
  for (auto& m : monitors())
    if (m.id == display) return m;
  return std::nullopt;
}

std::vector<uint32_t> GnomeDisplays::activeDisplays(uint32_t max) {
  std::vector<uint32_t> ids;
  for (const auto& m : monitors())
    if (ids.size() < max) ids.push_back(m.id);
  return ids;
}

uint32_t GnomeDisplays::mainDisplay() {
  auto ms = monitors();
  return ms.empty() ? 0 : ms.front().id;
}

Rect GnomeDisplays::bounds(uint32_t display) {
  auto m = monitor(display);
  return m ? m->bounds : Rect{};
}

std::optional<DisplayMode> GnomeDisplays::currentMode(uint32_t display) {
  auto m = monitor(display);
  return m ? m->current : std::nullopt;
}

std::vector<DisplayMode> GnomeDisplays::allModes(uint32_t display, bool) {
  auto m = monitor(display);
  return m ? m->modes : std::vector<DisplayMode>{};
}

int32_t GnomeDisplays::switchMode(uint32_t, const DisplayMode&) { return -1; }

std::vector<uint32_t> GnomeDisplays::displaysWithPoint(Point p) {
  std::vector<uint32_t> ids;
  for (const auto& m : monitors())
    if (m.bounds.contains(p)) ids.push_back(m.id);
  return ids;
}

}  // namespace lumaric
