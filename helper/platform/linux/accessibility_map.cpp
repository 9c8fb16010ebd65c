#include "platform/linux/accessibility_map.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/linux/key_binding.h"
#include "platform/linux/a11y_bus.h"

namespace lumaric::atspi {
namespace {

AxResult ok(AxValue v) { return {AxError::Success, std::move(v)}; }
AxResult unsupported() { return {AxError::AttributeUnsupported, std::nullopt}; }
AxResult noValue() { return {AxError::NoValue, std::nullopt}; }

// Landmark subroles from the ARIA role a web toolkit gives as "xml-roles".
const char* landmarkSubrole(const std::string& xml) {
  static const std::pair<const char*, const char*> table[] = {
      {"navigation", "AXLandmarkNavigation"},
      {"main", "AXLandmarkMain"},
      {"banner", "AXLandmarkBanner"},
      {"contentinfo", "AXLandmarkContentInfo"},
      {"complementary", "AXLandmarkComplementary"},
      {"search", "AXLandmarkSearch"},
      {"region", "AXLandmarkRegion"},
      {"form", "AXLandmarkForm"},
  };
  for (auto& [aria, sub] : table)
    if (xml == aria) return sub;
  return nullptr;
}

}  // namespace

bool isWindowRole(AtspiRole r) {
  return r == ATSPI_ROLE_FRAME || r == ATSPI_ROLE_WINDOW || r == ATSPI_ROLE_DIALOG || r == ATSPI_ROLE_ALERT ||
         r == ATSPI_ROLE_FILE_CHOOSER;
}

// The role table. States refine a role where macOS has two names for what
// AT-SPI calls one (single- and multi-line text, editable combo boxes).
RoleNames mapRole(Node& n) {
  AtspiRole r = n.role();
  // The ARIA role costs a call: asked only for the roles it refines.
  auto xml = [&n] { return n.attribute("xml-roles").value_or(""); };
  auto textRole = [&]() -> RoleNames {
    if (n.has(ATSPI_STATE_MULTI_LINE)) return {"AXTextArea", ""};
    if (xml() == "searchbox") return {"AXTextField", "AXSearchField"};
    return {"AXTextField", ""};
  };
  switch (r) {
    case ATSPI_ROLE_APPLICATION:
      return {"AXApplication", ""};
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
      return {"AXWindow", "AXStandardWindow"};
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_ALERT:
      return {"AXWindow", "AXDialog"};
    case ATSPI_ROLE_PUSH_BUTTON:
      if (n.has(ATSPI_STATE_HAS_POPUP)) return {"AXMenuButton", ""};
      return {"AXButton", ""};
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
      return {"AXMenuButton", ""};
    case ATSPI_ROLE_TOGGLE_BUTTON:
      if (n.has(ATSPI_STATE_EXPANDABLE)) return {"AXDisclosureTriangle", ""};
      return {"AXCheckBox", "AXToggle"};
    case ATSPI_ROLE_CHECK_BOX:
      return {"AXCheckBox", ""};
    case ATSPI_ROLE_RADIO_BUTTON:
      return {"AXRadioButton", ""};
    case ATSPI_ROLE_COMBO_BOX:
      if (n.has(ATSPI_STATE_EDITABLE)) return {"AXComboBox", ""};
      return {"AXPopUpButton", ""};
    case ATSPI_ROLE_MENU_BAR:
      return {"AXMenuBar", ""};
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_MENU_ITEM: {
      // GTK puts a submenu's items under its MENU item; Qt hangs a MENU (the
      // pop-up) under a MENU_ITEM. Items on the bar are bar items.
      AtspiAccessible* p = n.parent();
      AtspiRole up = ATSPI_ROLE_INVALID;
      if (p) {
        Node pn(p, n.scope());
        up = pn.role();
        g_object_unref(p);
      }
      if (up == ATSPI_ROLE_MENU_BAR) return {"AXMenuBarItem", ""};
      if (r == ATSPI_ROLE_MENU && up == ATSPI_ROLE_MENU_ITEM) return {"AXMenu", ""};
      return {"AXMenuItem", ""};
    }
    case ATSPI_ROLE_POPUP_MENU:
      return {"AXMenu", ""};
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return {"AXMenuItem", ""};
    case ATSPI_ROLE_PASSWORD_TEXT:
      return {"AXTextField", "AXSecureTextField"};
    case ATSPI_ROLE_ENTRY:
      return textRole();
    case ATSPI_ROLE_TERMINAL:
      // Its own subrole: text typed into it goes as keys, not as a paste.
      return {"AXTextArea", "AXTerminal"};
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_DOCUMENT_TEXT:
      if (n.has(ATSPI_STATE_EDITABLE)) return textRole();
      return {"AXStaticText", ""};
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_ACCELERATOR_LABEL:
      return {"AXStaticText", ""};
    case ATSPI_ROLE_HEADING:
      return {"AXHeading", ""};
    case ATSPI_ROLE_SPIN_BUTTON:
      return {"AXIncrementor", ""};
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_DIAL:
      return {"AXSlider", ""};
    case ATSPI_ROLE_SCROLL_BAR:
      return {"AXScrollBar", ""};
    case ATSPI_ROLE_SCROLL_PANE:
      return {"AXScrollArea", ""};
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_LEVEL_BAR:
      return {"AXProgressIndicator", ""};
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
    case ATSPI_ROLE_DESCRIPTION_LIST:
      return {"AXList", ""};
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE:
      return {"AXOutline", ""};
    case ATSPI_ROLE_TREE_ITEM:
      return {"AXRow", "AXOutlineRow"};
    case ATSPI_ROLE_TABLE:
      return {"AXTable", ""};
    case ATSPI_ROLE_TABLE_ROW:
      return {"AXRow", ""};
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
      return {"AXCell", ""};
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
      return {"AXWebArea", ""};
    case ATSPI_ROLE_LINK:
      return {"AXLink", ""};
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_DESKTOP_ICON:
      return {"AXImage", ""};
    case ATSPI_ROLE_PAGE_TAB_LIST:
      return {"AXTabGroup", ""};
    case ATSPI_ROLE_PAGE_TAB:
      return {"AXRadioButton", "AXTabButton"};
    case ATSPI_ROLE_TOOL_BAR:
      return {"AXToolbar", ""};
    case ATSPI_ROLE_SPLIT_PANE:
      return {"AXSplitGroup", ""};
    case ATSPI_ROLE_SEPARATOR:
      return {"AXSplitter", ""};
    case ATSPI_ROLE_COLOR_CHOOSER:
      return {"AXColorWell", ""};
    case ATSPI_ROLE_CALENDAR:
    case ATSPI_ROLE_DATE_EDITOR:
      return {"AXDateField", ""};
    case ATSPI_ROLE_TOOL_TIP:
      return {"AXHelpTag", ""};
    case ATSPI_ROLE_LANDMARK: {
      const char* sub = landmarkSubrole(xml());
      return {"AXGroup", sub ? sub : "AXLandmarkRegion"};
    }
    case ATSPI_ROLE_FORM:
      return {"AXGroup", "AXLandmarkForm"};
    case ATSPI_ROLE_INVALID:
      return {"", ""};
    default: {
      // Panels, fillers, sections and the rest: groups, with a landmark
      // subrole where a web page says the group is one.
      const char* sub = landmarkSubrole(xml());
      return {"AXGroup", sub ? sub : ""};
    }
  }
}

AxElement Ctx::wrap(AtspiAccessible* a, Kind k) const { return std::make_shared<Element>(thread, k, el.pid, a); }

namespace {

bool isApp(Ctx& c) { return c.el.kind == Kind::application; }

// mapRole, once per element.
RoleNames rolesOf(Ctx& c) {
  if (c.el.roles) return {c.el.roles->first, c.el.roles->second};
  RoleNames r = mapRole(c.n);
  if (!r.role.empty() && !c.n.scope().timedOut()) c.el.roles = std::make_pair(r.role, r.subrole);
  return r;
}

// How long a read of the extents serves the next position or size read.
constexpr auto kExtentsReuse = std::chrono::milliseconds(50);

std::optional<Rect> extentsOf(Ctx& c) {
  auto now = Clock::now();
  if (c.el.extentsAt != Clock::time_point{} && now - c.el.extentsAt < kExtentsReuse) return c.el.lastExtents;
  auto r = globalExtents(c, c.n);
  if (c.n.scope().timedOut()) return std::nullopt;
  c.el.lastExtents = r;
  c.el.extentsAt = now;
  return r;
}

AxResult stringOr(std::optional<std::string> s) {
  if (!s) return noValue();
  return ok(AxValue{*s});
}

// The application's top-level windows (new references).
std::vector<AtspiAccessible*> windowsOf(Ctx& c) {
  std::vector<AtspiAccessible*> out;
  for (AtspiAccessible* w : c.n.children()) {
    Node wn(w, c.n.scope());
    if (isWindowRole(wn.role()))
      out.push_back(w);
    else
      g_object_unref(w);
  }
  return out;
}

AxArray elements(Ctx& c, std::vector<AtspiAccessible*> list) {
  // Each value made in place: moving a just-built variant into the vector
  // makes GCC see its unused alternatives as uninitialized.
  AxArray a(list.size());
  for (size_t i = 0; i < list.size(); ++i) a[i].v = c.wrap(list[i]);
  return a;
}

// Whether the accessible is a GTK menu item that opens a submenu: role MENU
// not under a MENU_ITEM (which would make it Qt's pop-up, an "AXMenu").
bool opensGtkSubmenu(Ctx& c) {
  if (c.el.kind != Kind::node || c.n.role() != ATSPI_ROLE_MENU) return false;
  RoleNames r = rolesOf(c);
  return r.role == "AXMenuBarItem" || r.role == "AXMenuItem";
}

// A GTK submenu item's children sit under one "AXMenu" element, as the pop-up
// of a Qt menu item (and of a macOS one) has them.
AxResult childrenOf(Ctx& c) {
  if (opensGtkSubmenu(c)) {
    std::vector<AtspiAccessible*> kids = c.n.children();
    if (kids.empty()) return ok(AxValue{AxArray{}});
    for (AtspiAccessible* k : kids) g_object_unref(k);
    AxArray level(1);
    level[0].v = c.wrap(static_cast<AtspiAccessible*>(g_object_ref(c.n.acc())), Kind::menu);
    return ok(AxValue{std::move(level)});
  }
  return ok(AxValue{elements(c, c.n.children())});
}

// The parent, as childrenOf presents it: the "AXMenu" level for the items of
// a GTK submenu item.
AxResult parentOf(Ctx& c) {
  if (isApp(c)) return noValue();
  AtspiAccessible* p = c.n.parent();
  if (!p) return noValue();
  Node pn(p, c.n.scope());
  AtspiRole pr = pn.role();
  Kind k = pr == ATSPI_ROLE_APPLICATION ? Kind::application : Kind::node;
  if (pr == ATSPI_ROLE_MENU) {
    Element pe(c.thread, Kind::node, c.el.pid, nullptr);
    Ctx pc{pn, pe, c.thread, c.windows, c.workspace};
    if (opensGtkSubmenu(pc)) k = Kind::menu;
  }
  return ok(AxValue{c.wrap(p, k)});
}

// The active window of the application, else (with `main`) its first showing one.
AxResult activeWindow(Ctx& c, bool main) {
  if (!isApp(c)) return unsupported();
  auto wins = windowsOf(c);
  AtspiAccessible* pick = nullptr;
  for (AtspiAccessible* w : wins) {
    Node wn(w, c.n.scope());
    if (!pick && wn.has(ATSPI_STATE_ACTIVE)) pick = w;
  }
  if (!pick && main)
    for (AtspiAccessible* w : wins) {
      Node wn(w, c.n.scope());
      if (!pick && wn.has(ATSPI_STATE_SHOWING)) pick = w;
    }
  for (AtspiAccessible* w : wins)
    if (w != pick) g_object_unref(w);
  if (!pick) return noValue();
  return ok(AxValue{c.wrap(pick)});
}

// Depth-first search under `root` for the first accessible with `state` (or
// `role`), visiting at most `budget` accessibles; new reference or nullptr.
AtspiAccessible* findUnder(AtspiAccessible* root, CallScope& s, int& budget, AtspiStateType state, AtspiRole role,
                           int depth) {
  if (budget-- <= 0 || depth > 60 || s.timedOut()) return nullptr;
  Node n(root, s);
  if (state != ATSPI_STATE_INVALID ? n.has(state) : n.role() == role)
    return static_cast<AtspiAccessible*>(g_object_ref(root));
  // Focus lies only where something is shown.
  if (state != ATSPI_STATE_INVALID && depth > 0 && !n.has(ATSPI_STATE_SHOWING)) return nullptr;
  AtspiAccessible* found = nullptr;
  for (AtspiAccessible* k : n.children()) {
    if (!found) found = findUnder(k, s, budget, state, role, depth + 1);
    g_object_unref(k);
  }
  return found;
}

// The focused accessible under `root`: Collection where the toolkit offers
// it, else a bounded walk.
AtspiAccessible* focusedUnder(AtspiAccessible* root, CallScope& s) {
  if (AtspiCollection* col = atspi_accessible_get_collection_iface(root)) {
    AtspiStateSet* want = atspi_state_set_new(nullptr);
    atspi_state_set_add(want, ATSPI_STATE_FOCUSED);
    AtspiMatchRule* rule =
        atspi_match_rule_new(want, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                             ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
    s.arm();
    GError* e = nullptr;
    GArray* found = atspi_collection_get_matches(col, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &e);
    g_object_unref(rule);
    g_object_unref(want);
    g_object_unref(col);
    if (e) {
      s.noteError(e);
      g_error_free(e);
    }
    if (found) {
      AtspiAccessible* hit = nullptr;
      for (guint i = 0; i < found->len; ++i) {
        auto* a = g_array_index(found, AtspiAccessible*, i);
        if (!hit)
          hit = a;
        else
          g_object_unref(a);
      }
      g_array_free(found, TRUE);
      if (hit) return hit;
    }
    if (s.timedOut()) return nullptr;
  }
  int budget = 5000;
  return findUnder(root, s, budget, ATSPI_STATE_FOCUSED, ATSPI_ROLE_INVALID, 0);
}

AxResult focusedElement(Ctx& c) {
  if (!isApp(c)) return unsupported();
  AxResult win = activeWindow(c, true);
  const AxElement* w = win.value ? win.value->get<AxElement>() : nullptr;
  if (!w) return noValue();
  AtspiAccessible* f = focusedUnder(asAtspi(*w)->acc, c.n.scope());
  if (!f) return noValue();
  return ok(AxValue{c.wrap(f)});
}

AxResult menuBar(Ctx& c) {
  if (!isApp(c)) return unsupported();
  for (AtspiAccessible* w : windowsOf(c)) {
    int budget = 200;
    AtspiAccessible* bar = findUnder(w, c.n.scope(), budget, ATSPI_STATE_INVALID, ATSPI_ROLE_MENU_BAR, 0);
    g_object_unref(w);
    if (bar) return ok(AxValue{c.wrap(bar)});
  }
  return noValue();
}

bool isTextRole(Ctx& c) {
  RoleNames r = rolesOf(c);
  return r.role == "AXTextField" || r.role == "AXTextArea" || r.role == "AXComboBox" || r.role == "AXStaticText";
}

// The whole text of a Text accessible.
std::optional<std::string> textOf(Ctx& c) {
  AtspiText* t = c.n.text();
  if (!t) return std::nullopt;
  c.n.scope().arm();
  GError* e = nullptr;
  gchar* s = atspi_text_get_text(t, 0, -1, &e);
  if (e) c.n.scope().noteError(e), g_error_free(e);
  g_object_unref(t);
  return takeString(s);
}

std::optional<int> caretOf(Ctx& c) {
  AtspiText* t = c.n.text();
  if (!t) return std::nullopt;
  c.n.scope().arm();
  GError* e = nullptr;
  int off = atspi_text_get_caret_offset(t, &e);
  g_object_unref(t);
  if (e) {
    c.n.scope().noteError(e);
    g_error_free(e);
    return std::nullopt;
  }
  return off;
}

std::optional<AxRange> selectionOf(Ctx& c) {
  AtspiText* t = c.n.text();
  if (!t) return std::nullopt;
  c.n.scope().arm();
  GError* e = nullptr;
  int n = atspi_text_get_n_selections(t, &e);
  std::optional<AxRange> out;
  if (!e && n > 0) {
    AtspiRange* r = atspi_text_get_selection(t, 0, &e);
    if (r) out = AxRange{r->start_offset, r->end_offset - r->start_offset}, g_free(r);
  }
  g_object_unref(t);
  if (e) {
    c.n.scope().noteError(e);
    g_error_free(e);
    return std::nullopt;
  }
  if (!out) {
    auto caret = caretOf(c);
    if (!caret || *caret < 0) return std::nullopt;
    out = AxRange{*caret, 0};
  }
  return out;
}

// Offsets count characters (code points) in AT-SPI; the text is UTF-8.
std::string utf8Prefix(const std::string& s, int64_t chars) {
  size_t i = 0;
  for (int64_t n = 0; i < s.size() && n < chars; ++n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

AxResult valueOf(Ctx& c) {
  if (isApp(c)) return unsupported();
  AtspiRole r = c.n.role();
  if (AtspiValue* v = c.n.value()) {
    c.n.scope().arm();
    GError* e = nullptr;
    double d = atspi_value_get_current_value(v, &e);
    g_object_unref(v);
    if (e) {
      c.n.scope().noteError(e);
      g_error_free(e);
      return {AxError::CannotComplete, std::nullopt};
    }
    return ok(AxValue{d});
  }
  if (r == ATSPI_ROLE_CHECK_BOX || r == ATSPI_ROLE_TOGGLE_BUTTON || r == ATSPI_ROLE_RADIO_BUTTON ||
      r == ATSPI_ROLE_CHECK_MENU_ITEM || r == ATSPI_ROLE_RADIO_MENU_ITEM)
    return ok(AxValue{int64_t(c.n.has(ATSPI_STATE_CHECKED) ? 1 : 0)});
  if (isTextRole(c)) {
    auto s = textOf(c);
    if (!s) return noValue();
    return ok(AxValue{*s});
  }
  return unsupported();
}

// A window's frame is its window-list frame (decorations included, as the
// window list and window moves have it); other accessibles use their extents.
std::optional<Rect> frameOf(Ctx& c) {
  if (isWindowRole(c.n.role()))
    if (auto number = matchWindow(c)) {
      auto list = c.windows.windowList(windowlist::kIncludingWindow, *number);
      if (list && !list->empty() && list->front().bounds) return list->front().bounds;
    }
  return extentsOf(c);
}

AxResult stateAttr(Ctx& c, AtspiStateType st) {
  if (isApp(c)) return unsupported();
  return ok(AxValue{c.n.has(st)});
}

// The outermost editable accessible around an editable one inside a web
// document, as web views have it; nothing for native text fields.
AxResult editableAncestor(Ctx& c) {
  if (isApp(c) || !c.n.has(ATSPI_STATE_EDITABLE)) return unsupported();
  AtspiAccessible* top = static_cast<AtspiAccessible*>(g_object_ref(c.n.acc()));
  AtspiAccessible* cur = static_cast<AtspiAccessible*>(g_object_ref(c.n.acc()));
  bool inWeb = false;
  for (int i = 0; i < 64 && cur; ++i) {
    Node n(cur, c.n.scope());
    AtspiRole r = n.role();
    if (r == ATSPI_ROLE_DOCUMENT_WEB || r == ATSPI_ROLE_DOCUMENT_FRAME) {
      inWeb = true;
      break;
    }
    if (n.has(ATSPI_STATE_EDITABLE) && cur != top) {
      g_object_unref(top);
      top = static_cast<AtspiAccessible*>(g_object_ref(cur));
    }
    AtspiAccessible* up = n.parent();
    g_object_unref(cur);
    cur = up;
  }
  if (cur) g_object_unref(cur);
  if (!inWeb) {
    g_object_unref(top);
    return unsupported();
  }
  return ok(AxValue{c.wrap(top)});
}

AxResult keyBinding(Ctx& c, int which) {
  AtspiRole r = c.n.role();
  if (r != ATSPI_ROLE_MENU_ITEM && r != ATSPI_ROLE_CHECK_MENU_ITEM && r != ATSPI_ROLE_RADIO_MENU_ITEM &&
      r != ATSPI_ROLE_MENU)
    return unsupported();
  const ActionKeyBinding& binding = c.n.keyBinding();
  if (!binding.hasAction) return unsupported();
  auto k = parseKeyBinding(binding.text.value_or(""));
  if (!k) return noValue();
  if (which == 0) return k->character.empty() ? noValue() : ok(AxValue{k->character});
  if (which == 1) return ok(AxValue{int64_t(k->modifiers)});
  return k->virtualKey ? ok(AxValue{int64_t(*k->virtualKey)}) : noValue();
}

bool hasComponent(Ctx& c) {
  AtspiComponent* comp = c.n.component();
  if (comp) g_object_unref(comp);
  return comp != nullptr;
}

bool hasText(Ctx& c) {
  AtspiText* t = c.n.text();
  if (t) g_object_unref(t);
  return t != nullptr;
}

bool hasEditable(Ctx& c) {
  AtspiEditableText* t = c.n.editableText();
  if (t) g_object_unref(t);
  return t != nullptr && c.n.has(ATSPI_STATE_EDITABLE);
}

AxError windowFrameWrite(Ctx& c, const AxValue& v, bool position) {
  if (!isWindowRole(c.n.role())) return AxError::AttributeUnsupported;
  auto number = matchWindow(c);
  if (!number) return AxError::CannotComplete;
  bool sent = false;
  if (position) {
    const Point* p = v.get<Point>();
    if (!p) return AxError::IllegalArgument;
    sent = c.windows.setWindowFrame(*number, *p, std::nullopt);
  } else {
    const Size* s = v.get<Size>();
    if (!s) return AxError::IllegalArgument;
    sent = c.windows.setWindowFrame(*number, std::nullopt, *s);
  }
  return sent ? AxError::Success : AxError::CannotComplete;
}

}  // namespace

std::optional<uint32_t> matchWindow(Ctx& c) {
  auto ext = globalExtents(c, c.n);
  if (!ext) return std::nullopt;
  auto list = c.windows.windowList(windowlist::kAll, 0);
  if (!list) return std::nullopt;
  std::string title = c.n.name().value_or("");
  // Overlap over union of the two rectangles: 1 for the same rectangle, a
  // little less where one side counts the decorations and the other does not.
  auto score = [&](const Rect& b) {
    double x0 = std::max(b.x, ext->x), y0 = std::max(b.y, ext->y);
    double x1 = std::min(b.x + b.width, ext->x + ext->width), y1 = std::min(b.y + b.height, ext->y + ext->height);
    double inter = std::max(0.0, x1 - x0) * std::max(0.0, y1 - y0);
    double uni = b.width * b.height + ext->width * ext->height - inter;
    return uni > 0 ? inter / uni : 0.0;
  };
  std::optional<uint32_t> best;
  double bestScore = 0.6;
  bool bestTitle = false;
  for (const auto& w : *list) {
    if (!w.number || !w.bounds || w.ownerPid != int64_t(c.el.pid)) continue;
    double s = score(*w.bounds);
    bool sameTitle = w.name.value_or("") == title;
    if (s > bestScore + 1e-6 || (std::fabs(s - bestScore) <= 1e-6 && sameTitle && !bestTitle)) {
      best = uint32_t(*w.number);
      bestScore = s;
      bestTitle = sameTitle;
    }
  }
  return best;
}

namespace {

// Window origins found lately, by window accessible: a walk reads the
// positions of many elements of one window. On the libatspi thread only.
struct PlacedWindow {
  AtspiAccessible* window;
  Point offset;
  Clock::time_point at;
};
constexpr auto kPlacementReuse = std::chrono::milliseconds(250);

}  // namespace

std::optional<Point> extentsOffset(Ctx& c, Node& n) {
  if (!c.placement || !*c.placement) return Point{0, 0};
  static std::vector<PlacedWindow> placed;
  // The window around `n` (or `n` itself).
  AtspiAccessible* cur = static_cast<AtspiAccessible*>(g_object_ref(n.acc()));
  for (int depth = 0; depth < 64 && cur; ++depth) {
    Node w(cur, n.scope());
    if (isWindowRole(w.role())) break;
    AtspiAccessible* up = w.parent();
    g_object_unref(cur);
    cur = up;
  }
  if (!cur) return std::nullopt;
  auto now = Clock::now();
  std::erase_if(placed, [&](const PlacedWindow& p) {
    bool stale = now - p.at > kPlacementReuse;
    if (stale) g_object_unref(p.window);
    return stale;
  });
  for (const auto& p : placed)
    if (p.window == cur) {
      g_object_unref(cur);
      return p.offset;
    }
  Node w(cur, n.scope());
  auto ext = w.extents();
  std::optional<Rect> client;
  if (ext) client = (*c.placement)(c.el.pid, ext->size(), w.name().value_or(""));
  if (!client) {
    g_object_unref(cur);
    return std::nullopt;
  }
  Point offset{client->x - ext->x, client->y - ext->y};
  placed.push_back({cur, offset, now});  // keeps the reference
  return offset;
}

std::optional<Rect> globalExtents(Ctx& c, Node& n) {
  auto ext = n.extents();
  if (!ext || !c.placement || !*c.placement) return ext;
  auto o = extentsOffset(c, n);
  if (!o) return std::nullopt;
  return Rect{ext->x + o->x, ext->y + o->y, ext->width, ext->height};
}

const std::vector<AttrRule>& attributeTable() {
  // Never destroyed: a task still running on the libatspi thread while the
  // process exits may look a rule up.
  static const auto* table = new std::vector<AttrRule>{
      {"AXRole", "role (ATSPI_ROLE_*), refined by states and \"xml-roles\": see the role table",
       [](Ctx& c) {
         auto r = rolesOf(c);
         return r.role.empty() ? AxResult{AxError::CannotComplete, std::nullopt} : ok(AxValue{r.role});
       }},
      {"AXSubrole", "role, states and \"xml-roles\": see the role table",
       [](Ctx& c) {
         auto r = rolesOf(c);
         return r.subrole.empty() ? noValue() : ok(AxValue{r.subrole});
       }},
      {"AXRoleDescription", "localized role name (GetLocalizedRoleName)",
       [](Ctx& c) { return stringOr(c.n.localizedRole()); }},
      {"AXTitle", "name (Name)", [](Ctx& c) { return stringOr(c.n.name()); }},
      {"AXDescription", "description (Description)", [](Ctx& c) { return stringOr(c.n.description()); }},
      {"AXIdentifier", "accessible id (AccessibleId), absent when empty",
       [](Ctx& c) {
         auto id = c.n.accessibleId();
         return id && !id->empty() ? ok(AxValue{*id}) : unsupported();
       }},
      {"AXValue",
       "Value: current value (double); check and toggle roles: checked state as 0/1; text roles: Text contents",
       valueOf, [](Ctx& c) { return hasEditable(c); },
       [](Ctx& c, const AxValue& v) {
         const std::string* s = v.get<std::string>();
         if (!s) return AxError::IllegalArgument;
         AtspiEditableText* t = c.n.editableText();
         if (!t) return AxError::AttributeUnsupported;
         c.n.scope().arm();
         GError* e = nullptr;
         gboolean done = atspi_editable_text_set_text_contents(t, s->c_str(), &e);
         g_object_unref(t);
         if (e) c.n.scope().noteError(e), g_error_free(e);
         return done ? AxError::Success : AxError::CannotComplete;
       }},
      {"AXPosition",
       "Component extents in screen coordinates (origin); a window's: its window-list frame; set on windows "
       "through the window manager",
       [](Ctx& c) {
         if (isApp(c)) return unsupported();
         auto f = frameOf(c);
         if (!f) return hasComponent(c) ? noValue() : unsupported();
         return ok(AxValue{Point{f->x, f->y}});
       },
       [](Ctx& c) { return isWindowRole(c.n.role()); },
       [](Ctx& c, const AxValue& v) { return windowFrameWrite(c, v, true); }},
      {"AXSize",
       "Component extents (size); a window's: its window-list frame; set on windows through the window manager",
       [](Ctx& c) {
         if (isApp(c)) return unsupported();
         auto f = frameOf(c);
         if (!f) return hasComponent(c) ? noValue() : unsupported();
         return ok(AxValue{Size{f->width, f->height}});
       },
       [](Ctx& c) { return isWindowRole(c.n.role()); },
       [](Ctx& c, const AxValue& v) { return windowFrameWrite(c, v, false); }},
      {"AXFocused", "state FOCUSED; set with Component GrabFocus where FOCUSABLE",
       [](Ctx& c) { return stateAttr(c, ATSPI_STATE_FOCUSED); },
       [](Ctx& c) { return !isApp(c) && c.n.has(ATSPI_STATE_FOCUSABLE); },
       [](Ctx& c, const AxValue& v) {
         const bool* b = v.get<bool>();
         if (!b) return AxError::IllegalArgument;
         if (!*b) return AxError::Success;
         AtspiComponent* comp = c.n.component();
         if (!comp) return AxError::AttributeUnsupported;
         c.n.scope().arm();
         GError* e = nullptr;
         gboolean done = atspi_component_grab_focus(comp, &e);
         g_object_unref(comp);
         if (e) c.n.scope().noteError(e), g_error_free(e);
         return done ? AxError::Success : AxError::CannotComplete;
       }},
      {"AXEnabled", "state ENABLED", [](Ctx& c) { return stateAttr(c, ATSPI_STATE_ENABLED); }},
      {"AXSelected", "state SELECTED", [](Ctx& c) { return stateAttr(c, ATSPI_STATE_SELECTED); }},
      {"AXExpanded", "state EXPANDED, where EXPANDABLE",
       [](Ctx& c) {
         if (isApp(c) || !c.n.has(ATSPI_STATE_EXPANDABLE)) return unsupported();
         return ok(AxValue{c.n.has(ATSPI_STATE_EXPANDED)});
       }},
      {"AXChildren",
       "children (Collection GetMatches without descending, else GetChildAtIndex); none under "
       "MANAGES_DESCENDANTS; at most 4096; a GTK menu item with a submenu (MENU not under a MENU_ITEM): one "
       "\"AXMenu\" element holding its children",
       childrenOf},
      {"AXParent", "parent; a window's: its application element; a GTK submenu's items: its \"AXMenu\" element",
       parentOf},
      {"AXWindow", "the nearest ancestor with a window role",
       [](Ctx& c) {
         if (isApp(c)) return unsupported();
         AtspiAccessible* cur = static_cast<AtspiAccessible*>(g_object_ref(c.n.acc()));
         for (int i = 0; i < 64 && cur; ++i) {
           Node n(cur, c.n.scope());
           if (isWindowRole(n.role())) return ok(AxValue{c.wrap(cur)});
           AtspiAccessible* up = n.parent();
           g_object_unref(cur);
           cur = up;
         }
         if (cur) g_object_unref(cur);
         return noValue();
       }},
      {"AXWindows", "application: its children with window roles (frame, window, dialog, alert, file chooser)",
       [](Ctx& c) { return isApp(c) ? ok(AxValue{elements(c, windowsOf(c))}) : unsupported(); }},
      {"AXFocusedWindow", "application: its window with state ACTIVE", [](Ctx& c) { return activeWindow(c, false); }},
      {"AXMainWindow", "application: its ACTIVE window, else its first SHOWING one",
       [](Ctx& c) { return activeWindow(c, true); }},
      {"AXFocusedUIElement",
       "application: the FOCUSED accessible in its main window (Collection GetMatches, else a walk of SHOWING "
       "accessibles)",
       focusedElement},
      {"AXMenuBar", "application: the first accessible with role MENU_BAR in its windows", menuBar},
      {"AXMain", "window: state ACTIVE; set: the window activated through the window manager",
       [](Ctx& c) {
         if (isApp(c) || !isWindowRole(c.n.role())) return unsupported();
         return ok(AxValue{c.n.has(ATSPI_STATE_ACTIVE)});
       },
       [](Ctx& c) { return !isApp(c) && isWindowRole(c.n.role()); },
       [](Ctx& c, const AxValue& v) {
         const bool* b = v.get<bool>();
         if (!b) return AxError::IllegalArgument;
         if (!*b) return AxError::Success;
         auto number = matchWindow(c);
         return number && c.windows.raiseWindow(*number) ? AxError::Success : AxError::CannotComplete;
       }},
      {"AXNumberOfCharacters", "Text character count",
       [](Ctx& c) {
         AtspiText* t = c.n.text();
         if (!t) return unsupported();
         c.n.scope().arm();
         GError* e = nullptr;
         int n = atspi_text_get_character_count(t, &e);
         g_object_unref(t);
         if (e) {
           c.n.scope().noteError(e);
           g_error_free(e);
           return AxResult{AxError::CannotComplete, std::nullopt};
         }
         return ok(AxValue{int64_t(n)});
       }},
      {"AXInsertionPointLineNumber", "editable Text: line breaks before the caret offset",
       [](Ctx& c) {
         if (!hasEditable(c)) return unsupported();
         auto caret = caretOf(c);
         auto text = textOf(c);
         if (!caret || *caret < 0 || !text) return noValue();
         std::string before = utf8Prefix(*text, *caret);
         return ok(AxValue{int64_t(std::count(before.begin(), before.end(), '\n'))});
       }},
      {"AXSelectedTextRange", "Text: the first selection (start, length), else (caret, 0); set with SetSelection",
       [](Ctx& c) {
         if (!hasText(c)) return unsupported();
         auto r = selectionOf(c);
         return r ? ok(AxValue{*r}) : noValue();
       },
       [](Ctx& c) { return hasText(c) && c.n.has(ATSPI_STATE_EDITABLE); },
       [](Ctx& c, const AxValue& v) {
         const AxRange* r = v.get<AxRange>();
         if (!r || r->location < 0 || r->length < 0) return AxError::IllegalArgument;
         AtspiText* t = c.n.text();
         if (!t) return AxError::AttributeUnsupported;
         c.n.scope().arm();
         GError* e = nullptr;
         gboolean done = r->length == 0
                             ? atspi_text_set_caret_offset(t, gint(r->location), &e)
                             : atspi_text_set_selection(t, 0, gint(r->location), gint(r->location + r->length), &e);
         if (!done && !e && r->length > 0)
           done = atspi_text_add_selection(t, gint(r->location), gint(r->location + r->length), &e);
         g_object_unref(t);
         if (e) c.n.scope().noteError(e), g_error_free(e);
         return done ? AxError::Success : AxError::CannotComplete;
       }},
      {"AXSelectedText", "Text: the text of the first selection",
       [](Ctx& c) {
         if (!hasText(c)) return unsupported();
         auto r = selectionOf(c);
         auto text = textOf(c);
         if (!r || !text) return noValue();
         std::string head = utf8Prefix(*text, r->location);
         std::string sel = utf8Prefix(text->substr(head.size()), r->length);
         return ok(AxValue{sel});
       }},
      {"AXEditableAncestor", "inside a web document (DOCUMENT_WEB): the outermost EDITABLE ancestor-or-self",
       editableAncestor},
      {"AXDOMClassList", "object attribute \"class\" split at spaces (web toolkits)",
       [](Ctx& c) {
         auto cls = c.n.attribute("class");
         if (!cls) return unsupported();
         AxArray list;
         std::istringstream in(*cls);
         for (std::string word; in >> word;) list.push_back(AxValue{word});
         return ok(AxValue{list});
       }},
      {"AXDOMIdentifier", "object attribute \"id\" (web toolkits)",
       [](Ctx& c) {
         auto id = c.n.attribute("id");
         return id ? ok(AxValue{*id}) : unsupported();
       }},
      {"AXMenuItemCmdChar", "Action key binding (\"<Control>s\", GTK's \"mnemonic;path;accelerator\"): its key",
       [](Ctx& c) { return keyBinding(c, 0); }},
      {"AXMenuItemCmdModifiers",
       "Action key binding: its modifiers as the macOS menu mask (Control is Command: shift 1, option 2, control "
       "4, no command 8)",
       [](Ctx& c) { return keyBinding(c, 1); }},
      {"AXMenuItemCmdVirtualKey",
       "Action key binding: a key without a character (F1, Delete, ...) as its macOS "
       "virtual key code",
       [](Ctx& c) { return keyBinding(c, 2); }},
      {"AXFrontmost",
       "application: one of its windows has state ACTIVE; set: its main window activated through the window "
       "manager",
       [](Ctx& c) {
         if (!isApp(c)) return unsupported();
         AxResult w = activeWindow(c, false);
         return ok(AxValue{w.err == AxError::Success && w.value});
       },
       [](Ctx& c) { return isApp(c); },
       [](Ctx& c, const AxValue& v) {
         const bool* b = v.get<bool>();
         if (!b) return AxError::IllegalArgument;
         if (!*b) return AxError::Success;
         return c.workspace.activate(c.el.pid, false) ? AxError::Success : AxError::CannotComplete;
       }},
      {"AXEnhancedUserInterface",
       "application: org.a11y.Status IsEnabled (the desktop's switch that toolkits read); set: IsEnabled on",
       [](Ctx& c) {
         if (!isApp(c)) return unsupported();
         auto on = a11yEnabled();
         return on ? ok(AxValue{*on}) : noValue();
       },
       [](Ctx& c) { return isApp(c); },
       [](Ctx&, const AxValue& v) {
         const bool* b = v.get<bool>();
         if (!b) return AxError::IllegalArgument;
         return !*b || enableA11y() ? AxError::Success : AxError::CannotComplete;
       }},
      {"AXManualAccessibility",
       "application: org.a11y.Status IsEnabled; set: IsEnabled on (Chromium and Electron build their web tree "
       "once an assistive client asks for it, see docs/accessibility.md)",
       [](Ctx& c) {
         if (!isApp(c)) return unsupported();
         auto on = a11yEnabled();
         return on ? ok(AxValue{*on}) : noValue();
       },
       [](Ctx& c) { return isApp(c); },
       [](Ctx&, const AxValue& v) {
         const bool* b = v.get<bool>();
         if (!b) return AxError::IllegalArgument;
         return !*b || enableA11y() ? AxError::Success : AxError::CannotComplete;
       }},
  };
  return *table;
}

AxResult menuLevelAttribute(Ctx& c, const std::string& name) {
  if (name == "AXRole") return ok(AxValue{std::string("AXMenu")});
  if (name == "AXChildren") return ok(AxValue{elements(c, c.n.children())});
  if (name == "AXParent") return ok(AxValue{c.wrap(static_cast<AtspiAccessible*>(g_object_ref(c.n.acc())))});
  return unsupported();
}

const std::vector<std::string>& menuLevelAttributeNames() {
  static const std::vector<std::string> names = {"AXRole", "AXChildren", "AXParent"};
  return names;
}

const AttrRule* findRule(const std::string& name) {
  for (const auto& r : attributeTable())
    if (name == r.name) return &r;
  return nullptr;
}

}  // namespace lumaric::atspi
