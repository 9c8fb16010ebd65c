#include "platform/x11/x11_atspi_node.h"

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

std::vector<AtspiAccessible*> Node::children() {
  std::vector<AtspiAccessible*> out;
  if (s_.timedOut() || has(ATSPI_STATE_MANAGES_DESCENDANTS)) return out;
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
