#include "inspect/focus_info.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ax/ax_helpers.h"
#include "ax/ax_values.h"
#include "int_parse.h"
#include "output.h"

namespace lumaric {
namespace {

using nlohmann::json;

constexpr int64_t kEnhancedWaitMs = 500;

bool aboutEditing(const std::string& name) {
  return name.find("Edit") != std::string::npos || name.find("Text") != std::string::npos ||
         name.find("Selected") != std::string::npos || name == "AXFocused";
}

// The first four classes of a DOM class list, "" unless it is a list of strings.
std::string domClasses(const std::optional<AxValue>& v) {
  const AxArray* list = v ? v->get<AxArray>() : nullptr;
  if (!list) return "";
  std::string joined;
  for (size_t i = 0; i < list->size(); ++i) {
    const std::string* s = (*list)[i].get<std::string>();
    if (!s) return "";
    if (i < 4) joined += (i ? " " : "") + *s;
  }
  return joined;
}

std::optional<AxElement> parentOf(Accessibility& ax, const AxElement& el) {
  auto parent = axAttr(ax, el, "AXParent");
  if (const AxElement* p = Accessibility::asElement(parent)) return *p;
  return std::nullopt;
}

// Single precision as the point query takes it; beyond its range the largest value.
float toFloat(double v) { return std::isnan(v) ? float(v) : float(std::clamp(v, -double(FLT_MAX), double(FLT_MAX))); }

}  // namespace

json focusEntry(Accessibility& ax, const AxElement& el, bool first) {
  json attrs = json::array();
  if (auto names = ax.attributeNames(el))
    for (const auto& n : *names)
      if (first || aboutEditing(n)) attrs.push_back(n);
  return {{"role", axText(ax, el, "AXRole")},
          {"sub", axText(ax, el, "AXSubrole")},
          {"desc", axText(ax, el, "AXRoleDescription")},
          {"valueSet", ax.isSettable(el, "AXValue").value_or(false)},
          {"attrs", attrs},
          {"insertion", axAttr(ax, el, "AXInsertionPointLineNumber").has_value()},
          {"chars", integerValue(axAttr(ax, el, "AXNumberOfCharacters")).value_or(-1)},
          {"dom", domClasses(axAttr(ax, el, "AXDOMClassList"))}};
}

std::string pointLine(Accessibility& ax, const AxElement& el) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return axText(ax, el, "AXRole") + " " + axText(ax, el, "AXSubrole") +
         " settable=" + b(ax.isSettable(el, "AXValue").value_or(false)) +
         " editable=" + b(axAttr(ax, el, "AXEditableAncestor").has_value()) +
         " focused=" + b(boolValue(axAttr(ax, el, "AXFocused")).value_or(false));
}

json focusEntries(Helper& h, int32_t pid, const std::function<void(const std::string&)>& note) {
  Accessibility& ax = h.os.ax;
  auto appFocus = axAttr(ax, ax.applicationElement(pid), "AXFocusedUIElement");
  std::optional<AxValue> systemFocus;
  if (auto sys = ax.systemWideElement()) systemFocus = axAttr(ax, *sys, "AXFocusedUIElement");
  note(std::string("app focus: ") + (appFocus ? "true" : "false") +
       ", system focus: " + (systemFocus ? "true" : "false"));
  json entries = json::array();
  const AxElement* start = Accessibility::asElement(appFocus ? appFocus : systemFocus);
  std::optional<AxElement> e;
  if (start) e = *start;
  for (int i = 0; i < kFocusEntries && e; ++i) {
    entries.push_back(focusEntry(ax, *e, i == 0));
    e = parentOf(ax, *e);
  }
  return entries;
}

json pointLines(Helper& h, int32_t pid, double x, double y) {
  Accessibility& ax = h.os.ax;
  json lines = json::array();
  auto e = ax.elementAtPosition(ax.applicationElement(pid), toFloat(x), toFloat(y));
  if (e && !*e) e.reset();
  for (int i = 0; i < kPointLines && e; ++i) {
    lines.push_back(pointLine(ax, *e));
    e = parentOf(ax, *e);
  }
  return lines;
}

int focusinfoRun(Helper& h, int32_t pid) {
  enableWebAX(h, pid);
  std::string mode = h.hasArg(3) ? h.arg(3) : "";
  if (mode == "enhanced") {
    h.os.ax.setAttribute(h.os.ax.applicationElement(pid), "AXEnhancedUserInterface", AxValue{true});
    h.os.system.sleepMs(kEnhancedWaitMs);
  }
  if (mode == "at" && h.hasArg(5)) {
    auto x = parseNumber(h.arg(4));
    auto y = parseNumber(h.arg(5));
    if (x && y) {
      out(pointLines(h, pid, *x, *y));
      return 0;
    }
  }
  out(focusEntries(h, pid, [](const std::string& line) { err(line); }));
  return 0;
}

}  // namespace lumaric
