#include "platform/x11/x11_atspi_node.h"

#include <set>

namespace lumaric::atspi {

Element::~Element() {
  if (acc) thread->post([a = acc] { g_object_unref(a); });
}

const Element* asAtspi(const AxElement& el) { return dynamic_cast<const Element*>(el.get()); }

std::optional<std::string> takeString(gchar* s) {
  if (!s) return std::nullopt;
  std::string out(s);
  g_free(s);
  return out;
}

Node::~Node() {
  if (states_) g_object_unref(states_);
  if (attrs_) g_hash_table_unref(attrs_);
}

// Runs one libatspi call `f(GError**)` with the time left, and books its error.
template <class F>
auto Node::call(F f) {
  s_.arm();
  GError* e = nullptr;
  auto r = f(&e);
  if (e) {
    s_.noteError(e);
    g_error_free(e);
  } else {
    s_.check();
  }
  return r;
}

bool Node::alive() { return role() != ATSPI_ROLE_INVALID; }

AtspiRole Node::role() {
  if (!role_) {
    if (s_.timedOut()) return ATSPI_ROLE_INVALID;
    s_.arm();
    GError* e = nullptr;
    AtspiRole r = atspi_accessible_get_role(acc_, &e);
    if (e) {
      s_.noteError(e);
      g_error_free(e);
      r = ATSPI_ROLE_INVALID;
    } else {
      s_.check();
    }
    role_ = r;
  }
  return *role_;
}

bool Node::has(AtspiStateType st) {
  if (!statesRead_ && !s_.timedOut()) {
    statesRead_ = true;
    s_.arm();
    states_ = atspi_accessible_get_state_set(acc_);
    s_.check();
  }
  return states_ && atspi_state_set_contains(states_, st);
}

std::optional<std::string> Node::attribute(const std::string& key) {
  if (!attrsRead_ && !s_.timedOut()) {
    attrsRead_ = true;
    attrs_ = call([&](GError** e) { return atspi_accessible_get_attributes(acc_, e); });
  }
  if (!attrs_) return std::nullopt;
  auto* v = static_cast<const gchar*>(g_hash_table_lookup(attrs_, key.c_str()));
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> Node::name() {
  if (s_.timedOut()) return std::nullopt;
  return takeString(call([&](GError** e) { return atspi_accessible_get_name(acc_, e); }));
}

std::optional<std::string> Node::description() {
  if (s_.timedOut()) return std::nullopt;
  return takeString(call([&](GError** e) { return atspi_accessible_get_description(acc_, e); }));
}

std::optional<std::string> Node::localizedRole() {
  if (s_.timedOut()) return std::nullopt;
  return takeString(call([&](GError** e) { return atspi_accessible_get_localized_role_name(acc_, e); }));
}

std::optional<std::string> Node::accessibleId() {
  if (s_.timedOut()) return std::nullopt;
  return takeString(call([&](GError** e) { return atspi_accessible_get_accessible_id(acc_, e); }));
}

std::optional<Rect> Node::extents() {
  if (s_.timedOut()) return std::nullopt;
  // Asked straight away: the Component check first would cost a round trip
  // of its own, and an accessible without the interface answers with an error.
  AtspiRect* r =
      call([&](GError** e) { return atspi_component_get_extents(ATSPI_COMPONENT(acc_), ATSPI_COORD_TYPE_SCREEN, e); });
  if (!r) return std::nullopt;
  Rect out{double(r->x), double(r->y), double(r->width), double(r->height)};
  g_free(r);
  // Toolkits give -1 sizes and (-2^31) origins for what is not on screen.
  if (out.width < 0 || out.height < 0 || out.x == double(G_MININT32) || out.y == double(G_MININT32))
    return std::nullopt;
  return out;
}

AtspiText* Node::text() { return s_.timedOut() ? nullptr : atspi_accessible_get_text_iface(acc_); }
AtspiEditableText* Node::editableText() {
  return s_.timedOut() ? nullptr : atspi_accessible_get_editable_text_iface(acc_);
}
AtspiComponent* Node::component() { return s_.timedOut() ? nullptr : atspi_accessible_get_component_iface(acc_); }
AtspiAction* Node::action() { return s_.timedOut() ? nullptr : atspi_accessible_get_action_iface(acc_); }
AtspiValue* Node::value() { return s_.timedOut() ? nullptr : atspi_accessible_get_value_iface(acc_); }

namespace {

// Applications (by bus name) whose accessibles have no Collection: GTK's and
// Chromium's (through the ATK bridge) have one, Qt's have not. Touched on the
// libatspi thread only; bus names are never reused on a bus.
std::set<std::string>& withoutCollection() {
  static std::set<std::string> names;
  return names;
}

// The children through one Collection GetMatches that matches everything and
// does not descend: one round trip where the count and each child by index
// cost one each. Nothing (and the application remembered) without Collection.
std::optional<std::vector<AtspiAccessible*>> childrenAtOnce(AtspiAccessible* acc, CallScope& s) {
  AtspiApplication* app = ATSPI_OBJECT(acc)->app;
  if (!app || !app->bus_name || withoutCollection().count(app->bus_name)) return std::nullopt;
  AtspiMatchRule* rule =
      atspi_match_rule_new(nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                           ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
  s.arm();
  GError* e = nullptr;
  GArray* found = atspi_collection_get_matches(ATSPI_COLLECTION(acc), rule, ATSPI_Collection_SORT_ORDER_CANONICAL,
                                               Node::kMaxChildren, FALSE, &e);
  g_object_unref(rule);
  if (e) {
    s.noteError(e);
    g_error_free(e);
    if (!s.timedOut()) withoutCollection().insert(app->bus_name);
    if (found) g_array_free(found, TRUE);
    return std::nullopt;
  }
  s.check();
  std::vector<AtspiAccessible*> out;
  if (!found) return out;
  for (guint i = 0; i < found->len; ++i) out.push_back(g_array_index(found, AtspiAccessible*, i));
  g_array_free(found, TRUE);
  return out;
}

}  // namespace

std::vector<AtspiAccessible*> Node::children() {
  std::vector<AtspiAccessible*> out;
  if (s_.timedOut() || has(ATSPI_STATE_MANAGES_DESCENDANTS)) return out;
  if (auto all = childrenAtOnce(acc_, s_)) return std::move(*all);
  if (s_.timedOut()) return out;
  int n = call([&](GError** e) { return atspi_accessible_get_child_count(acc_, e); });
  if (n > kMaxChildren) n = kMaxChildren;
  for (int i = 0; i < n && !s_.timedOut(); ++i) {
    AtspiAccessible* c = call([&](GError** e) { return atspi_accessible_get_child_at_index(acc_, i, e); });
    if (c) out.push_back(c);
  }
  return out;
}

AtspiAccessible* Node::parent() {
  if (s_.timedOut()) return nullptr;
  return call([&](GError** e) { return atspi_accessible_get_parent(acc_, e); });
}

int32_t Node::pid() {
  if (s_.timedOut()) return 0;
  return int32_t(call([&](GError** e) { return atspi_accessible_get_process_id(acc_, e); }));
}

}  // namespace lumaric::atspi
