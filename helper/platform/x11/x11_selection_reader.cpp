#include "platform/x11/x11_selection_reader.h"

#include <poll.h>

#include <algorithm>

#include "platform/x11/x11_connection.h"

namespace lumaric {

using Clock = std::chrono::steady_clock;

SelectionReader::SelectionReader(const char* selection) {
  c_ = openOwnConnection(&root_);
  if (!c_) return;
  atoms_ = std::make_unique<AtomCache>(c_);
  selection_ = atoms_->atom(selection);
  targets_ = atoms_->atom("TARGETS");
  incr_ = atoms_->atom("INCR");
  prop_ = atoms_->atom("_LUMARIC_SELECTION");
  timeProp_ = atoms_->atom("_LUMARIC_TIME");
}

SelectionReader::~SelectionReader() {
  if (c_) xcb_disconnect(c_);
}

std::optional<xcb_window_t> SelectionReader::owner() {
  if (!c_ || xcb_connection_has_error(c_)) return std::nullopt;
  XReply<xcb_get_selection_owner_reply_t> r(
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr));
  if (!r) return std::nullopt;
  return r->owner;
}

xcb_window_t SelectionReader::newWindow() {
  xcb_window_t w = xcb_generate_id(c_);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  return w;
}

template <class Want>
xcb_generic_event_t* SelectionReader::waitFor(Want want, Clock::time_point until) {
  const int fd = xcb_get_file_descriptor(c_);
  for (;;) {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
      if (want(ev)) return ev;
      free(ev);
    }
    if (xcb_connection_has_error(c_)) return nullptr;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return nullptr;
    pollfd pfd{fd, POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 100)));
  }
}

xcb_timestamp_t SelectionReader::serverTime(xcb_window_t w) {
  xcb_change_property(c_, XCB_PROP_MODE_APPEND, w, timeProp_, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(c_);
  XReply<xcb_generic_event_t> ev(waitFor(
      [&](xcb_generic_event_t* e) {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p->window == w && p->atom == timeProp_;
      },
      Clock::now() + kStepTimeout));
  return ev ? reinterpret_cast<xcb_property_notify_event_t*>(ev.get())->time : XCB_CURRENT_TIME;
}

std::optional<SelectionReader::Reply> SelectionReader::convert(xcb_atom_t target, size_t limit, xcb_timestamp_t time,
                                                               Clock::time_point deadline, bool* answered) {
  // A window per conversion: whatever an abandoned conversion still sends
  // goes to a window that is gone.
  xcb_window_t w = newWindow();
  struct Destroy {
    xcb_connection_t* c;
    xcb_window_t w;
    ~Destroy() {
      xcb_destroy_window(c, w);
      xcb_flush(c);
    }
  } destroy{c_, w};
  xcb_convert_selection(c_, w, selection_, target, prop_, time);
  xcb_flush(c_);
  auto stepEnd = [&] { return std::min(deadline, Clock::now() + kStepTimeout); };
  XReply<xcb_generic_event_t> note(waitFor(
      [&](xcb_generic_event_t* e) {
        auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
        return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY && n->requestor == w;
      },
      stepEnd()));
  if (!note) return std::nullopt;
  if (answered) *answered = true;
  auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(note.get());
  if (n->property == XCB_NONE || n->target != target) return std::nullopt;
  const xcb_atom_t prop = n->property;
  // Reads the property whole and deletes it; nothing when larger than `room`.
  auto take = [&](size_t room, Reply& out) -> bool {
    XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, static_cast<uint32_t>(room / 4 + 1)),
        nullptr));
    xcb_delete_property(c_, w, prop);
    xcb_flush(c_);
    if (!r) return false;
    if (r->bytes_after > 0) return false;
    int len = xcb_get_property_value_length(r.get());
    if (static_cast<size_t>(len) > room) return false;
    out.type = atoms_->name(r->type);
    out.format = r->format;
    out.bytes.append(static_cast<const char*>(xcb_get_property_value(r.get())), len);
    out.incr = r->type == incr_;
    return true;
  };
  Reply reply;
  if (!take(limit, reply)) return std::nullopt;
  if (!reply.incr) return reply;
  if (reply.bytes.size() >= 4 && *reinterpret_cast<const uint32_t*>(reply.bytes.data()) > limit) return std::nullopt;
  // INCR: the owner writes chunks, each after we deleted the one before,
  // and ends with an empty one.
  Reply whole;
  whole.incr = true;
  for (;;) {
    XReply<xcb_generic_event_t> ev(waitFor(
        [&](xcb_generic_event_t* e) {
          auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
          return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p->window == w && p->atom == prop &&
                 p->state == XCB_PROPERTY_NEW_VALUE;
        },
        stepEnd()));
    if (!ev) return std::nullopt;
    Reply chunk;
    if (!take(limit - whole.bytes.size(), chunk)) return std::nullopt;
    if (chunk.bytes.empty()) return whole;
    if (whole.type.empty()) {
      whole.type = chunk.type;
      whole.format = chunk.format;
    }
    whole.bytes += chunk.bytes;
  }
}

std::optional<SelectionContent> SelectionReader::read() {
  std::lock_guard lock(mu_);
  auto who = owner();
  if (!who) return std::nullopt;
  if (*who == XCB_NONE) return SelectionContent{};
  const auto deadline = Clock::now() + kReadBudget;
  xcb_window_t tw = newWindow();
  xcb_timestamp_t time = serverTime(tw);
  xcb_destroy_window(c_, tw);
  if (time == XCB_CURRENT_TIME) return std::nullopt;

  std::vector<xcb_atom_t> offered;
  bool answered = false;
  if (auto t = convert(targets_, 64 * 1024, time, deadline, &answered); t && t->format == 32) {
    auto* a = reinterpret_cast<const xcb_atom_t*>(t->bytes.data());
    offered.assign(a, a + t->bytes.size() / 4);
  } else if (!answered) {
    return std::nullopt;  // the owner does not answer at all
  } else {
    // Owners from before TARGETS: ask for text the common ways.
    offered = {atoms_->atom("UTF8_STRING"), XCB_ATOM_STRING};
  }
  SelectionContent content;
  size_t total = 0, dataTargets = 0;
  std::vector<xcb_atom_t> seen;
  for (xcb_atom_t a : offered) {
    if (a == XCB_NONE || std::find(seen.begin(), seen.end(), a) != seen.end()) continue;
    seen.push_back(a);
    std::string name = atoms_->name(a);
    if (name.empty() || isMetaTarget(name)) continue;
    if (++dataTargets > kSelectionMaxTargets || Clock::now() >= deadline) break;
    size_t room = std::min(kSelectionMaxTargetBytes, kSelectionMaxTotalBytes - total);
    auto r = convert(a, room, time, deadline, nullptr);
    // 16- and 32-bit data are atoms, numbers or resource ids of the owner's
    // server state; only byte data are contents that can be served again.
    if (!r || r->format != 8) continue;
    total += r->bytes.size();
    content.push_back({name, r->type.empty() ? name : r->type, std::move(r->bytes)});
  }
  if (content.empty() && dataTargets > 0) return std::nullopt;
  return content;
}

}  // namespace lumaric
