#include "input/focus_probe.h"

#include <cmath>
#include <system_error>
#include <thread>

#include <boost/asio/post.hpp>

#include "frame_record.h"
#include "ax/ax_helpers.h"
#include "ax/ax_values.h"
#include "output.h"

namespace lumaric {
namespace {

using nlohmann::json;

bool isTextRole(const std::string& r) {
  return r == "AXTextField" || r == "AXTextArea" || r == "AXComboBox" || r == "AXSearchField" ||
         r == "AXSecureTextField";
}

bool isControlRole(const std::string& r) {
  static const char* const kControls[] = {"AXSlider",     "AXCheckBox",    "AXRadioButton", "AXPopUpButton",
                                          "AXScrollBar",  "AXIncrementor", "AXColorWell",   "AXDisclosureTriangle",
                                          "AXMenuButton", "AXButton"};
  for (const char* c : kControls)
    if (r == c) return true;
  return false;
}

bool finite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

void emitJson(const std::function<void(const std::string&)>& emit, const json& payload) {
  std::string text;
  if (compactJson(payload, text)) emit(eventLine("focus", text));
}

bool takesText(Accessibility& ax, const AxElement& el, const std::string& role, const std::string& sub) {
  if (isTextRole(role) || isTextRole(sub)) return true;
  if (axAttr(ax, el, "AXEditableAncestor")) return true;
  if (isControlRole(role) || role == "AXWebArea") return false;
  return ax.isSettable(el, "AXValue").value_or(false);
}

}  // namespace

void enhanceOnce(Helper& h, int32_t pid) {
  {
    std::lock_guard<std::mutex> lock(h.state.enhancedMu);
    if (!h.state.enhancedOn.insert(pid).second) return;
  }
  h.os.ax.setAttribute(h.os.ax.applicationElement(pid), "AXEnhancedUserInterface", AxValue{true});
  h.os.system.sleepMs(kEnhancedPauseMs);
}

void runFocusProbe(Helper& h, int64_t probe, const std::function<Rect()>& bounds, std::optional<int32_t> pid,
                   const std::function<void(const std::string&)>& emit) {
  Accessibility& ax = h.os.ax;
  json result = {{"id", probe}, {"text", false}};
  for (size_t k = 0; k < kFocusPollDelaysMs.size(); ++k) {
    h.os.system.sleepMs(kFocusPollDelaysMs[k]);
    if (k == 1) emitJson(emit, {{"id", probe}, {"text", false}, {"prelim", true}});
    std::optional<int32_t> target = pid;
    if (!target)
      if (auto front = h.os.workspace.frontmostApplication()) target = front->pid;
    if (!target) continue;
    enableWebAX(h, *target);
    AxElement app = ax.applicationElement(*target);
    auto focusValue = axAttr(ax, app, "AXFocusedUIElement");
    const AxElement* focused = Accessibility::asElement(focusValue);
    if (!focused) {
      enhanceOnce(h, *target);
      continue;
    }
    std::string role = axText(ax, *focused, "AXRole");
    std::string sub = axText(ax, *focused, "AXSubrole");
    if (!takesText(ax, *focused, role, sub)) continue;
    auto f = axFrame(ax, *focused);
    if (!f || !finite(*f)) continue;
    Rect r = bounds();
    if (!(r.width > 0) || !(r.height > 0) || !finite(r)) continue;
    bool secure = role == "AXSecureTextField" || sub == "AXSecureTextField";
    result = {{"id", probe},
              {"text", true},
              {"secure", secure},
              {"x", (f->x - r.x) / r.width},
              {"y", (f->y - r.y) / r.height},
              {"w", f->width / r.width},
              {"h", f->height / r.height}};
    break;
  }
  emitJson(emit, result);
}

void probeFocus(Helper& h, int64_t probe, std::function<Rect()> bounds, std::optional<int32_t> pid) {
  auto run = [&h, probe, bounds = std::move(bounds), pid] {
    runFocusProbe(h, probe, bounds, pid, [](const std::string& line) { err(line); });
  };
  // A probe sleeps most of its second and a half: on a thread of its own it
  // never holds up the fixed pool that the frame queues share, however fast
  // the taps come. Only when no thread can be made does it wait in the pool.
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    boost::asio::post(h.queues().global(), run);
  }
}

}  // namespace lumaric
