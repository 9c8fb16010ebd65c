#pragma once
// Simulated windows with accessibility trees for the region tests: elements
// placed relative to one window frame, and a world whose front application
// (pid 501) has that window focused.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/geometry.h"

namespace lumaric::simtest {

inline const Rect kWin{100, 50, 1000, 800};

// An element with a role, a frame (x, y relative to kWin) and children.
inline nlohmann::json el(const std::string& role, std::optional<Rect> r = std::nullopt,
                         nlohmann::json kids = nlohmann::json::array(),
                         nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json attrs = {{"AXRole", role}};
  if (r) {
    attrs["AXPosition"] = {{"point", {kWin.x + r->x, kWin.y + r->y}}};
    attrs["AXSize"] = {{"size", {r->width, r->height}}};
  }
  if (!kids.empty()) attrs["AXChildren"] = std::move(kids);
  attrs.update(extra);
  return {{"attrs", attrs}};
}

// The window element (id "win", window number 42) covering kWin.
inline nlohmann::json windowWith(nlohmann::json kids, nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json w = el("AXWindow", Rect{0, 0, kWin.width, kWin.height}, std::move(kids), std::move(extra));
  w["id"] = "win";
  w["window"] = 42;
  w["settable"] = {"AXPosition", "AXSize"};
  return w;
}

// Application 501 ("Chat", org.example.Chat), frontmost, with `window` as
// its focused window and only window, listed by the window server as 42.
inline nlohmann::json worldOf(nlohmann::json window) {
  using nlohmann::json;
  json app = {
      {"id", "app"},
      {"attrs",
       {{"AXRole", "AXApplication"}, {"AXFocusedWindow", window}, {"AXWindows", json::array({{{"ref", "win"}}})}}}};
  json entry = {
      {"number", 42},    {"layer", 0},
      {"ownerPid", 501}, {"ownerName", "Chat"},
      {"name", "Chat"},  {"bounds", {{"X", kWin.x}, {"Y", kWin.y}, {"Width", kWin.width}, {"Height", kWin.height}}}};
  return {{"apps",
           json::array({json{{"pid", 501}, {"name", "Chat"}, {"bundleId", "org.example.Chat"}, {"frontmost", true}}})},
          {"windows", json::array({entry})},
          {"displays", json::array({json{{"id", 1}, {"bounds", {0, 0, 1920, 1080}}, {"main", true}}})},
          {"ax", {{"501", app}}}};
}

}  // namespace lumaric::simtest
