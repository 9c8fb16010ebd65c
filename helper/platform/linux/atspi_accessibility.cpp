#include "platform/linux/atspi_accessibility.h"

#include <algorithm>
#include <cctype>

#include "platform/linux/accessibility_map.h"
#include "platform/linux/atspi_node.h"
#include "platform/linux/atspi_thread.h"
#include "platform/linux/a11y_bus.h"

namespace lumaric {

using atspi::AtspiThread;
using atspi::CallScope;
using atspi::Clock;
using atspi::Ctx;
using atspi::Element;
using atspi::Kind;
using atspi::Node;

namespace {

// The application accessible of process `pid` among the desktop's
// applications; a new reference, or nullptr.
AtspiAccessible* findApplication(int32_t pid, CallScope& s) {
  s.arm();
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return nullptr;
  AtspiAccessible* found = nullptr;
  {
    Node d(desktop, s);
    for (AtspiAccessible* app : d.children()) {
      if (!found) {
        Node a(app, s);
        if (a.pid() == pid) found = static_cast<AtspiAccessible*>(g_object_ref(app));
      }
      g_object_unref(app);
    }
  }
  g_object_unref(desktop);
  return found;
}

// The element's accessible, finding an application's on first use; nullptr
// when it has none (no such process, or no tree).
AtspiAccessible* resolve(const Element& el, CallScope& s) {
  if (!el.resolved && el.kind == Kind::application) {
    el.acc = findApplication(el.pid, s);
    // Not found stays unresolved: the application may register later.
    el.resolved = el.acc != nullptr;
  }
  return el.acc;
}

// One attribute of an element that is not the system-wide one.
AxResult readAttribute(Ctx& c, const std::string& name) {
  if (c.el.kind == Kind::menu) return atspi::menuLevelAttribute(c, name);
  const atspi::AttrRule* rule = atspi::findRule(name);
  if (!rule) return {AxError::AttributeUnsupported, std::nullopt};
  return rule->read(c);
}

bool sameName(const std::string& a, const char* b) {
  std::string x = a;
  for (char& c : x) c = char(std::tolower(static_cast<unsigned char>(c)));
  return x == b;
}

}  // namespace

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::busReachable() { return a11yBusAnswers(); }

std::shared_ptr<AtspiThread> AtspiAccessibility::thread() {
  std::lock_guard<std::mutex> lock(startMu_);
  if (!started_) {
    started_ = true;
    if (busReachable()) thread_ = AtspiThread::start();
  }
  return thread_;
}

AxElement AtspiAccessibility::applicationElement(int32_t pid) {
  return std::make_shared<Element>(thread(), Kind::application, pid, nullptr);
}

// Runs `fn` with the element's accessible on the libatspi thread; `fallback`
// when the element is not ours, has no accessible or the bound ran out.
template <class R, class F>
static R onNode(const AxElement& el, WindowServer& windows, Workspace& workspace,
                const atspi::WindowPlacement& placement, R fallback, F fn) {
  const Element* e = atspi::asAtspi(el);
  if (!e || !e->thread) return fallback;
  auto keep = el;
  auto r = e->thread->template run<R>(e->pid, [keep, e, &windows, &workspace, &placement, fallback,
                                                fn](CallScope& s) -> R {
    AtspiAccessible* acc = resolve(*e, s);
    if (!acc) return fallback;
    Node n(acc, s);
    Ctx c{n, *e, e->thread, windows, workspace, &placement};
    return fn(c);
  });
  return r ? *r : fallback;
}

namespace {

// Facts read ahead for the element, while fresh; whether there were any.
bool seedAhead(Ctx& c) {
  if (!c.el.ahead || Clock::now() - c.el.aheadAt >= atspi::kReadAheadUse) return false;
  c.n.seed(*c.el.ahead);
  return true;
}

// The facts of the elements of a children answer, read ahead together and
// kept on each element for the reads that follow.
void readAheadOf(Ctx& c, const AxResult& children) {
  const AxArray* items = children.value ? children.value->get<AxArray>() : nullptr;
  if (!items || items->empty()) return;
  std::vector<const Element*> els;
  std::vector<AtspiAccessible*> accs;
  for (const AxValue& v : *items) {
    const AxElement* e = v.get<AxElement>();
    const Element* el = e ? atspi::asAtspi(*e) : nullptr;
    if (!el || el->kind != Kind::node || !el->acc) continue;
    els.push_back(el);
    accs.push_back(el->acc);
    if (accs.size() == atspi::kMaxReadAhead) break;
  }
  auto facts = atspi::readAhead(accs, c.n.scope());
  if (c.n.scope().timedOut()) return;
  auto now = Clock::now();
  for (size_t i = 0; i < els.size(); ++i) {
    if (!facts[i]) continue;
    els[i]->ahead = std::move(facts[i]);
    els[i]->aheadAt = now;
  }
}

}  // namespace

AxResult AtspiAccessibility::copyAttribute(const AxElement& el, const std::string& name) {
  const Element* e = atspi::asAtspi(el);
  if (!e) return {AxError::IllegalArgument, std::nullopt};
  if (!e->thread) return {AxError::ApiDisabled, std::nullopt};
  if (e->kind == Kind::systemWide) {
    // The desktop's focus is the focus of the frontmost application.
    if (name != "AXFocusedUIElement" && name != "AXFocusedApplication")
      return {AxError::AttributeUnsupported, std::nullopt};
    auto front = workspace_.frontmostApplication();
    if (!front) return {AxError::NoValue, std::nullopt};
    AxElement app = applicationElement(front->pid);
    if (name == "AXFocusedApplication") return {AxError::Success, AxValue{app}};
    return copyAttribute(app, "AXFocusedUIElement");
  }
  if (e->kind != Kind::menu && !atspi::findRule(name)) return {AxError::AttributeUnsupported, std::nullopt};
  return onNode<AxResult>(el, windows_, workspace_, placement_, AxResult{AxError::CannotComplete, std::nullopt},
                          [name](Ctx& c) {
                            seedAhead(c);
                            return readAttribute(c, name);
                          });
}

std::vector<AxResult> AtspiAccessibility::copyAttributes(const AxElement& el, const std::vector<std::string>& names) {
  const Element* e = atspi::asAtspi(el);
  if (!e || !e->thread || e->kind == Kind::systemWide) return Accessibility::copyAttributes(el, names);
  std::vector<AxResult> failed(names.size(), AxResult{AxError::CannotComplete, std::nullopt});
  return onNode<std::vector<AxResult>>(el, windows_, workspace_, placement_, failed, [names](Ctx& c) {
    if (!seedAhead(c) && names.size() > 1 && c.el.kind == Kind::node) c.n.prefetch(false);
    std::vector<AxResult> out;
    out.reserve(names.size());
    for (const auto& name : names) {
      out.push_back(c.n.scope().timedOut() ? AxResult{AxError::CannotComplete, std::nullopt} : readAttribute(c, name));
      // A walk reads the children next: what they need, asked for all together.
      if (name == "AXChildren" && names.size() > 1) readAheadOf(c, out.back());
    }
    return out;
  });
}

std::optional<std::vector<std::string>> AtspiAccessibility::attributeNames(const AxElement& el) {
  const Element* e = atspi::asAtspi(el);
  if (e && e->kind == Kind::systemWide) return std::vector<std::string>{"AXFocusedUIElement", "AXFocusedApplication"};
  if (e && e->kind == Kind::menu) return atspi::menuLevelAttributeNames();
  using Names = std::optional<std::vector<std::string>>;
  return onNode<Names>(el, windows_, workspace_, placement_, std::nullopt, [](Ctx& c) -> Names {
    if (!c.n.alive()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& rule : atspi::attributeTable())
      if (rule.read(c).err != AxError::AttributeUnsupported) names.push_back(rule.name);
    return names;
  });
}

std::optional<bool> AtspiAccessibility::isSettable(const AxElement& el, const std::string& name) {
  const atspi::AttrRule* rule = atspi::findRule(name);
  const Element* e = atspi::asAtspi(el);
  if (e && (e->kind == Kind::systemWide || e->kind == Kind::menu)) return false;
  return onNode<std::optional<bool>>(el, windows_, workspace_, placement_, std::nullopt, [rule](Ctx& c) -> std::optional<bool> {
    if (!c.n.alive()) return std::nullopt;
    return rule && rule->settable && rule->settable(c);
  });
}

AxError AtspiAccessibility::setAttribute(const AxElement& el, const std::string& name, const AxValue& value) {
  const Element* e = atspi::asAtspi(el);
  if (!e) return AxError::IllegalArgument;
  if (!e->thread) return AxError::ApiDisabled;
  const atspi::AttrRule* rule = atspi::findRule(name);
  if (!rule || !rule->write || e->kind == Kind::menu) return AxError::AttributeUnsupported;
  return onNode<AxError>(el, windows_, workspace_, placement_, AxError::CannotComplete, [rule, value](Ctx& c) {
    if (!rule->settable || !rule->settable(c)) return AxError::AttributeUnsupported;
    return rule->write(c, value);
  });
}

AxError AtspiAccessibility::performAction(const AxElement& el, const std::string& action) {
  const Element* e = atspi::asAtspi(el);
  if (!e) return AxError::IllegalArgument;
  if (!e->thread) return AxError::ApiDisabled;
  if (e->kind == Kind::menu) return AxError::ActionUnsupported;
  return onNode<AxError>(el, windows_, workspace_, placement_, AxError::CannotComplete, [action](Ctx& c) {
    if (action == "AXRaise") {
      // A window comes forward through the window manager.
      if (!atspi::isWindowRole(c.n.role())) return AxError::ActionUnsupported;
      auto number = atspi::matchWindow(c);
      if (!number) return AxError::CannotComplete;
      return c.windows.raiseWindow(*number) ? AxError::Success : AxError::CannotComplete;
    }
    if (action != "AXPress") return AxError::ActionUnsupported;
    AtspiAction* a = c.n.action();
    if (!a) return AxError::ActionUnsupported;
    CallScope& s = c.n.scope();
    s.arm();
    GError* err = nullptr;
    int n = atspi_action_get_n_actions(a, &err);
    int pick = -1;
    static const char* const presses[] = {"click", "press", "activate", "toggle", "jump"};
    for (int i = 0; i < n && pick < 0 && !err; ++i) {
      s.arm();
      auto name = atspi::takeString(atspi_action_get_action_name(a, i, &err)).value_or("");
      for (const char* p : presses)
        if (sameName(name, p)) pick = i;
    }
    gboolean done = FALSE;
    if (pick >= 0 && !err) {
      s.arm();
      done = atspi_action_do_action(a, pick, &err);
    }
    g_object_unref(a);
    if (err) {
      s.noteError(err);
      g_error_free(err);
      return AxError::CannotComplete;
    }
    if (pick < 0) return AxError::ActionUnsupported;
    return done ? AxError::Success : AxError::CannotComplete;
  });
}

namespace {

bool containsPoint(const std::optional<Rect>& r, double x, double y) {
  return r && x >= r->x && y >= r->y && x < r->x + r->width && y < r->y + r->height;
}

// The deepest accessible at (x, y) under `top` (a new reference): Component
// GetAccessibleAtPoint level by level, else the last child whose extents
// hold the point.
AtspiAccessible* deepestAt(AtspiAccessible* top, int x, int y, CallScope& s) {
  AtspiAccessible* cur = static_cast<AtspiAccessible*>(g_object_ref(top));
  for (int depth = 0; depth < 64 && !s.timedOut(); ++depth) {
    Node n(cur, s);
    AtspiAccessible* next = nullptr;
    if (AtspiComponent* comp = n.component()) {
      s.arm();
      GError* e = nullptr;
      next = atspi_component_get_accessible_at_point(comp, x, y, ATSPI_COORD_TYPE_SCREEN, &e);
      g_object_unref(comp);
      if (e) s.noteError(e), g_error_free(e);
    }
    if (!next || next == cur) {
      if (next) g_object_unref(next);
      next = nullptr;
      for (AtspiAccessible* k : n.children()) {
        Node kn(k, s);
        if (containsPoint(kn.extents(), x, y)) {
          if (next) g_object_unref(next);
          next = static_cast<AtspiAccessible*>(g_object_ref(k));
        }
        g_object_unref(k);
      }
    }
    if (!next) break;
    g_object_unref(cur);
    cur = next;
  }
  return cur;
}

}  // namespace

std::optional<AxElement> AtspiAccessibility::elementAtPosition(const AxElement& app, float x, float y) {
  using Found = std::optional<AxElement>;
  return onNode<Found>(app, windows_, workspace_, placement_, std::nullopt, [x, y](Ctx& c) -> Found {
    if (c.el.kind != Kind::application) return std::nullopt;
    CallScope& s = c.n.scope();
    // The active window first: it lies above the application's others.
    std::vector<std::pair<AtspiAccessible*, Point>> wins;  // with what their extents lack of global points
    for (AtspiAccessible* w : c.n.children()) {
      Node wn(w, s);
      std::optional<Point> offset;
      if (atspi::isWindowRole(wn.role()) && wn.has(ATSPI_STATE_SHOWING)) offset = atspi::extentsOffset(c, wn);
      auto ext = wn.extents();
      if (!offset || !ext || !containsPoint(Rect{ext->x + offset->x, ext->y + offset->y, ext->width, ext->height}, x, y)) {
        g_object_unref(w);
        continue;
      }
      if (wn.has(ATSPI_STATE_ACTIVE))
        wins.insert(wins.begin(), {w, *offset});
      else
        wins.push_back({w, *offset});
    }
    if (wins.empty()) return std::nullopt;
    // The toolkit's own coordinates below the window.
    const Point o = wins.front().second;
    AtspiAccessible* hit = deepestAt(wins.front().first, int(x - o.x), int(y - o.y), s);
    for (auto& w : wins) g_object_unref(w.first);
    if (s.timedOut()) {
      g_object_unref(hit);
      return std::nullopt;
    }
    return c.wrap(hit);
  });
}

std::optional<uint32_t> AtspiAccessibility::windowNumber(const AxElement& window) {
  using Number = std::optional<uint32_t>;
  return onNode<Number>(window, windows_, workspace_, placement_, std::nullopt, [](Ctx& c) -> Number {
    if (!atspi::isWindowRole(c.n.role())) return std::nullopt;
    return atspi::matchWindow(c);
  });
}

std::optional<AxElement> AtspiAccessibility::systemWideElement() {
  auto t = thread();
  if (!t) return std::nullopt;
  return AxElement(std::make_shared<Element>(t, Kind::systemWide, 0, nullptr));
}

}  // namespace lumaric
