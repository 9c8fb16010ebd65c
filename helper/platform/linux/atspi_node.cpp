#include "platform/linux/atspi_node.h"

#include <algorithm>
#include <cstring>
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

namespace {

// Toolkits give -1 sizes and (-2^31) origins for what is not on screen.
std::optional<Rect> onScreen(const Rect& r) {
  if (r.width < 0 || r.height < 0 || r.x == double(G_MININT32) || r.y == double(G_MININT32)) return std::nullopt;
  return r;
}

// One request of a prefetch, its answer read once all are sent.
struct Pending {
  DBusPendingCall* call = nullptr;
  DBusMessage* reply = nullptr;
  ~Pending() {
    if (reply) dbus_message_unref(reply);
    if (call) dbus_pending_call_unref(call);
  }
};

// Sends `member` of `iface` to the accessible, with `arg` (a uint32) when
// given; false when it could not be sent.
bool send(DBusConnection* bus, const char* dest, const char* path, const char* iface, const char* member,
          const char* prop, std::optional<dbus_uint32_t> arg, int timeoutMs, Pending& p) {
  DBusMessage* m = dbus_message_new_method_call(dest, path, iface, member);
  if (!m) return false;
  if (prop) {
    const char* owner = "org.a11y.atspi.Accessible";
    dbus_message_append_args(m, DBUS_TYPE_STRING, &owner, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID);
  } else if (arg) {
    dbus_message_append_args(m, DBUS_TYPE_UINT32, &*arg, DBUS_TYPE_INVALID);
  }
  bool sent = dbus_connection_send_with_reply(bus, m, &p.call, timeoutMs) && p.call;
  dbus_message_unref(m);
  return sent;
}

// Waits for the answer; the reply when it is not an error (a time-out is
// booked on `s`).
DBusMessage* await(Pending& p, CallScope& s) {
  if (!p.call) return nullptr;
  dbus_pending_call_block(p.call);
  p.reply = dbus_pending_call_steal_reply(p.call);
  if (!p.reply) return nullptr;
  if (dbus_message_get_type(p.reply) == DBUS_MESSAGE_TYPE_ERROR) {
    const char* name = dbus_message_get_error_name(p.reply);
    if (name && (!strcmp(name, DBUS_ERROR_NO_REPLY) || !strcmp(name, DBUS_ERROR_TIMEOUT))) {
      GError e{0, 0, const_cast<gchar*>("NoReply")};
      s.noteError(&e);
    }
    return nullptr;
  }
  return p.reply;
}

// The requests of one accessible, by fact.
struct Requests {
  Pending role, states, name, description, extents, attrs, childCount;
};

struct Target {
  DBusConnection* bus = nullptr;
  const char* dest = nullptr;
  const char* path = nullptr;
};

std::optional<Target> targetOf(AtspiAccessible* acc) {
  AtspiApplication* app = ATSPI_OBJECT(acc)->app;
  const char* path = ATSPI_OBJECT(acc)->path;
  if (!app || !app->bus || !app->bus_name || !path) return std::nullopt;
  return Target{app->bus, app->bus_name, path};
}

// Which facts to ask.
struct Want {
  bool role, states, name, description, extents, attrs, childCount;
};

void sendRequests(const Target& t, const Want& w, int ms, Requests& q) {
  const char* acc = "org.a11y.atspi.Accessible";
  const char* props = "org.freedesktop.DBus.Properties";
  if (w.role) send(t.bus, t.dest, t.path, acc, "GetRole", nullptr, std::nullopt, ms, q.role);
  if (w.states) send(t.bus, t.dest, t.path, acc, "GetState", nullptr, std::nullopt, ms, q.states);
  if (w.name) send(t.bus, t.dest, t.path, props, "Get", "Name", std::nullopt, ms, q.name);
  if (w.description) send(t.bus, t.dest, t.path, props, "Get", "Description", std::nullopt, ms, q.description);
  if (w.extents)
    send(t.bus, t.dest, t.path, "org.a11y.atspi.Component", "GetExtents", nullptr,
         dbus_uint32_t(ATSPI_COORD_TYPE_SCREEN), ms, q.extents);
  if (w.attrs) send(t.bus, t.dest, t.path, acc, "GetAttributes", nullptr, std::nullopt, ms, q.attrs);
  if (w.childCount) send(t.bus, t.dest, t.path, props, "Get", "ChildCount", std::nullopt, ms, q.childCount);
}

// A string property's answer.
std::optional<std::optional<std::string>> stringReply(DBusMessage* r) {
  DBusMessageIter it, var;
  if (!r || !dbus_message_iter_init(r, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT)
    return std::nullopt;
  dbus_message_iter_recurse(&it, &var);
  if (dbus_message_iter_get_arg_type(&var) != DBUS_TYPE_STRING) return std::nullopt;
  const char* v = nullptr;
  dbus_message_iter_get_basic(&var, &v);
  return std::optional<std::string>(v ? v : "");
}

// Awaits every request that was sent and keeps what came back.
void readReplies(Requests& q, CallScope& s, Facts& f) {
  if (DBusMessage* r = await(q.role, s)) {
    dbus_uint32_t v = 0;
    if (dbus_message_get_args(r, nullptr, DBUS_TYPE_UINT32, &v, DBUS_TYPE_INVALID)) f.role = AtspiRole(v);
  }
  if (DBusMessage* r = await(q.states, s)) {
    DBusMessageIter it, arr;
    if (dbus_message_iter_init(r, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
      dbus_message_iter_recurse(&it, &arr);
      AtspiStateSet* set = atspi_state_set_new(nullptr);
      for (int word = 0; dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_UINT32; ++word) {
        dbus_uint32_t bits = 0;
        dbus_message_iter_get_basic(&arr, &bits);
        for (int b = 0; b < 32; ++b)
          if (bits & (1u << b)) atspi_state_set_add(set, AtspiStateType(word * 32 + b));
        dbus_message_iter_next(&arr);
      }
      f.states = set;
    }
  }
  f.name = stringReply(await(q.name, s));
  f.description = stringReply(await(q.description, s));
  if (DBusMessage* r = await(q.extents, s)) {
    DBusMessageIter it, st;
    if (dbus_message_iter_init(r, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRUCT) {
      dbus_message_iter_recurse(&it, &st);
      dbus_int32_t v[4] = {0, 0, 0, 0};
      int n = 0;
      for (; n < 4 && dbus_message_iter_get_arg_type(&st) == DBUS_TYPE_INT32; ++n) {
        dbus_message_iter_get_basic(&st, &v[n]);
        dbus_message_iter_next(&st);
      }
      if (n == 4) f.extents = onScreen(Rect{double(v[0]), double(v[1]), double(v[2]), double(v[3])});
    }
  }
  if (DBusMessage* r = await(q.attrs, s)) {
    DBusMessageIter it, arr;
    if (dbus_message_iter_init(r, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
      GHashTable* h = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
      dbus_message_iter_recurse(&it, &arr);
      for (; dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&arr)) {
        DBusMessageIter kv;
        dbus_message_iter_recurse(&arr, &kv);
        const char *k = nullptr, *v = nullptr;
        if (dbus_message_iter_get_arg_type(&kv) != DBUS_TYPE_STRING) continue;
        dbus_message_iter_get_basic(&kv, &k);
        dbus_message_iter_next(&kv);
        if (dbus_message_iter_get_arg_type(&kv) != DBUS_TYPE_STRING) continue;
        dbus_message_iter_get_basic(&kv, &v);
        g_hash_table_insert(h, g_strdup(k), g_strdup(v));
      }
      f.attrs = h;
    }
  }
  if (DBusMessage* r = await(q.childCount, s)) {
    DBusMessageIter it, var;
    if (dbus_message_iter_init(r, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
      dbus_message_iter_recurse(&it, &var);
      if (dbus_message_iter_get_arg_type(&var) == DBUS_TYPE_INT32) {
        dbus_int32_t v = 0;
        dbus_message_iter_get_basic(&var, &v);
        f.childCount = v;
      }
    }
  }
}

}  // namespace

Facts::~Facts() {
  if (states) g_object_unref(states);
  if (attrs) g_hash_table_unref(attrs);
}

std::vector<std::shared_ptr<Facts>> readAhead(const std::vector<AtspiAccessible*>& accs, CallScope& s) {
  std::vector<std::shared_ptr<Facts>> out(accs.size());
  if (accs.empty() || s.timedOut() || !s.arm()) return out;
  const int ms = s.leftMs();
  std::vector<Requests> q(accs.size());
  std::vector<DBusConnection*> buses;
  for (size_t i = 0; i < accs.size(); ++i) {
    auto t = targetOf(accs[i]);
    if (!t) continue;
    sendRequests(*t, Want{true, true, true, false, true, false, true}, ms, q[i]);
    if (std::find(buses.begin(), buses.end(), t->bus) == buses.end()) buses.push_back(t->bus);
  }
  for (DBusConnection* b : buses) dbus_connection_flush(b);
  for (size_t i = 0; i < accs.size(); ++i) {
    if (!q[i].role.call) continue;
    auto f = std::make_shared<Facts>();
    readReplies(q[i], s, *f);
    out[i] = std::move(f);
  }
  s.check();
  return out;
}

void Node::seed(const Facts& f) {
  if (!role_ && f.role) role_ = f.role;
  if (!statesRead_ && f.states) {
    states_ = ATSPI_STATE_SET(g_object_ref(f.states));
    statesRead_ = true;
  }
  if (!attrsRead_ && f.attrs) {
    attrs_ = g_hash_table_ref(f.attrs);
    attrsRead_ = true;
  }
  if (!name_ && f.name) name_ = f.name;
  if (!description_ && f.description) description_ = f.description;
  if (!extents_ && f.extents) extents_ = f.extents;
  if (!childCount_ && f.childCount) childCount_ = f.childCount;
}

void Node::prefetch(bool wantAttrs) {
  if (s_.timedOut() || !s_.arm()) return;
  auto t = targetOf(acc_);
  if (!t) return;
  Requests q;
  // All sent before any answer is awaited: the application answers them in
  // turn while this thread waits once.
  sendRequests(*t, Want{!role_, !statesRead_, !name_, false, !extents_, wantAttrs && !attrsRead_, false}, s_.leftMs(),
               q);
  dbus_connection_flush(t->bus);
  Facts f;
  readReplies(q, s_, f);
  seed(f);
  s_.check();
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
  if (name_) return *name_;
  if (s_.timedOut()) return std::nullopt;
  return takeString(call([&](GError** e) { return atspi_accessible_get_name(acc_, e); }));
}

std::optional<std::string> Node::description() {
  if (description_) return *description_;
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
  if (extents_) return *extents_;
  if (s_.timedOut()) return std::nullopt;
  // Asked straight away: the Component check first would cost a round trip
  // of its own, and an accessible without the interface answers with an error.
  AtspiRect* r =
      call([&](GError** e) { return atspi_component_get_extents(ATSPI_COMPONENT(acc_), ATSPI_COORD_TYPE_SCREEN, e); });
  if (!r) return std::nullopt;
  Rect out{double(r->x), double(r->y), double(r->width), double(r->height)};
  g_free(r);
  return onScreen(out);
}

AtspiText* Node::text() { return s_.timedOut() ? nullptr : atspi_accessible_get_text_iface(acc_); }
AtspiEditableText* Node::editableText() {
  return s_.timedOut() ? nullptr : atspi_accessible_get_editable_text_iface(acc_);
}
AtspiComponent* Node::component() { return s_.timedOut() ? nullptr : atspi_accessible_get_component_iface(acc_); }
AtspiAction* Node::action() { return s_.timedOut() ? nullptr : atspi_accessible_get_action_iface(acc_); }
AtspiValue* Node::value() { return s_.timedOut() ? nullptr : atspi_accessible_get_value_iface(acc_); }

const ActionKeyBinding& Node::keyBinding() {
  if (binding_) return *binding_;
  binding_.emplace();
  AtspiAction* a = action();
  if (!a) return *binding_;
  binding_->hasAction = true;
  binding_->text = takeString(call([&](GError** e) { return atspi_action_get_key_binding(a, 0, e); }));
  g_object_unref(a);
  return *binding_;
}

namespace {

// Applications (by bus name) whose accessibles have no Collection: GTK's and
// Chromium's (through the ATK bridge) have one, Qt's have not. Touched on the
// libatspi thread only; bus names are never reused on a bus.
std::set<std::string>& withoutCollection() {
  static auto* names = new std::set<std::string>;  // never destroyed: the thread may outlive exit
  return *names;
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
  if (childCount_ && *childCount_ <= 0) return out;  // read ahead: nothing to ask for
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
