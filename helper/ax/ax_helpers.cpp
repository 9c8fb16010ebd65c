#include "ax/ax_helpers.h"

namespace lumaric {

std::optional<AxValue> axAttr(Accessibility& ax, const AxElement& el, const std::string& name) {
  if (!el) return std::nullopt;
  AxResult r = ax.copyAttribute(el, name);
  if (r.err != AxError::Success) return std::nullopt;
  return std::move(r.value);
}

const std::optional<AxValue>& valueOf(const AxResult& r) {
  static const std::optional<AxValue> none;
  return r.err == AxError::Success ? r.value : none;
}

std::optional<Rect> axFrame(Accessibility& ax, const AxElement& el) {
  auto pos = axAttr(ax, el, "AXPosition");
  if (!pos) return std::nullopt;
  return frameOf(pos, axAttr(ax, el, "AXSize"));
}

std::optional<Rect> frameOf(const std::optional<AxValue>& pos, const std::optional<AxValue>& size) {
  if (!pos || !size) return std::nullopt;
  const Point* p = pos->get<Point>();
  const Size* s = size->get<Size>();
  if (!p || !s) return std::nullopt;
  return Rect{p->x, p->y, s->width, s->height};
}

void enableWebAX(Helper& h, int32_t pid) {
  {
    std::lock_guard<std::mutex> lock(h.state.webAXMu);
    if (!h.state.webAXOn.insert(pid).second) return;
  }
  AxElement app = h.os.ax.applicationElement(pid);
  h.os.ax.setAttribute(app, "AXManualAccessibility", AxValue{true});
  h.os.system.sleepMs(350);
}

std::optional<FrontWindow> frontWindow(Helper& h) {
  auto front = h.os.workspace.frontmostApplication();
  if (!front) return std::nullopt;
  AxElement app = h.os.ax.applicationElement(front->pid);
  auto win = axAttr(h.os.ax, app, "AXFocusedWindow");
  if (!win) win = axAttr(h.os.ax, app, "AXMainWindow");
  const AxElement* el = Accessibility::asElement(win);
  if (!el) return std::nullopt;
  auto frame = axFrame(h.os.ax, *el);
  if (!frame) return std::nullopt;
  return FrontWindow{front->pid, *el, *frame, front->localizedName.value_or(""), front->bundleId.value_or("")};
}

}  // namespace lumaric
