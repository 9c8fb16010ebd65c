#include "platform/x11/x11_selection_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "platform/x11/x11_connection.h"

namespace lumaric {
namespace {

// X time stamps wrap around; `a` is at or after `b` when less than half the
// range lies between them.
bool atOrAfter(xcb_timestamp_t a, xcb_timestamp_t b) { return static_cast<int32_t>(a - b) >= 0; }

}  // namespace

SelectionServer::SelectionServer(const char* selection) {
  c_ = openOwnConnection(&root_);
  if (!c_) return;
  atoms_ = std::make_unique<AtomCache>(c_);
  selection_ = atoms_->atom(selection);
  targets_ = atoms_->atom("TARGETS");
  multiple_ = atoms_->atom("MULTIPLE");
  timestamp_ = atoms_->atom("TIMESTAMP");
  incr_ = atoms_->atom("INCR");
  atomPair_ = atoms_->atom("ATOM_PAIR");
  timeProp_ = atoms_->atom("_LUMARIC_TIME");
  manager_ = atoms_->atom("CLIPBOARD_MANAGER");
  saveTargets_ = atoms_->atom("SAVE_TARGETS");
  saveProp_ = atoms_->atom("_LUMARIC_SAVE");
  win_ = xcb_generate_id(c_);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, win_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  // Named so that whoever looks at the owner can tell whose it is.
  const char name[] = "lumaric clipboard";
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof name - 1, name);
  const char klass[] = "lumaric-clipboard\0lumaric-clipboard";
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof klass, klass);
  uint32_t pid = static_cast<uint32_t>(getpid());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win_, atoms_->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_flush(c_);
  served_ = prepare({});
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    xcb_disconnect(c_);
    c_ = nullptr;
    return;
  }
  thread_ = std::thread([this] { loop(); });
}

SelectionServer::~SelectionServer() {
  if (!c_) return;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  char b = 0;
  (void)!write(wake_[1], &b, 1);
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  xcb_disconnect(c_);
}

SelectionServer::Served SelectionServer::prepare(SelectionContent content) {
  Served s;
  for (const SelectionTarget& t : content) {
    s.atoms.push_back(atoms_->atom(t.name));
    s.types.push_back(atoms_->atom(t.type.empty() ? t.name : t.type));
  }
  s.content = std::make_shared<const SelectionContent>(std::move(content));
  return s;
}

xcb_timestamp_t SelectionServer::serverTime() {
  uint64_t seq;
  {
    std::lock_guard lock(mu_);
    seq = timeSeq_;
  }
  // A zero-length append changes nothing but reports the time to the loop.
  xcb_change_property(c_, XCB_PROP_MODE_APPEND, win_, timeProp_, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(c_);
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, std::chrono::seconds(1), [&] { return timeSeq_ != seq || lost_; }) || lost_)
    return XCB_CURRENT_TIME;
  return lastTime_;
}

bool SelectionServer::own(SelectionContent content) {
  if (!c_) return false;
  std::lock_guard serial(ownMu_);
  Served s = prepare(std::move(content));
  {
    std::lock_guard lock(mu_);
    served_ = s;
  }
  xcb_timestamp_t t = serverTime();
  if (t == XCB_CURRENT_TIME) return false;
  {
    // Owned from the time stamp on; requests stamped earlier are refused.
    std::lock_guard lock(mu_);
    owned_ = true;
    ownTime_ = t;
  }
  xcb_set_selection_owner(c_, win_, selection_, t);
  bool mine = owns();
  if (!mine) {
    std::lock_guard lock(mu_);
    owned_ = false;
  }
  return mine;
}

void SelectionServer::setContent(SelectionContent content) {
  if (!c_) return;
  Served s = prepare(std::move(content));
  std::lock_guard lock(mu_);
  served_ = s;
}

void SelectionServer::release() {
  if (!c_) return;
  std::lock_guard serial(ownMu_);
  xcb_timestamp_t t = serverTime();
  {
    std::lock_guard lock(mu_);
    owned_ = false;
    served_ = prepare({});
  }
  if (owns()) xcb_set_selection_owner(c_, XCB_NONE, selection_, t);
  xcb_flush(c_);
}

bool SelectionServer::owns() {
  if (!c_) return false;
  XReply<xcb_get_selection_owner_reply_t> r(
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr));
  return r && r->owner == win_;
}

SelectionContent SelectionServer::content() {
  std::lock_guard lock(mu_);
  return *served_.content;
}

bool SelectionServer::saveToManager(std::chrono::milliseconds timeout) {
  if (!c_) return false;
  std::lock_guard serial(ownMu_);
  XReply<xcb_get_selection_owner_reply_t> r(
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, manager_), nullptr));
  if (!r || r->owner == XCB_NONE) return false;
  std::vector<xcb_atom_t> targets;
  uint64_t seq;
  {
    std::lock_guard lock(mu_);
    targets = served_.atoms;
    seq = saveSeq_;
  }
  // The targets to save, as the requestor's property of the request.
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win_, saveProp_, XCB_ATOM_ATOM, 32, targets.size(), targets.data());
  xcb_timestamp_t t = serverTime();
  xcb_convert_selection(c_, win_, manager_, saveTargets_, saveProp_, t);
  xcb_flush(c_);
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, timeout, [&] { return saveSeq_ != seq || lost_; })) return false;
  return saveSeq_ != seq && saveOk_;
}

void SelectionServer::waitUntilCleared() {
  if (!c_) return;
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return lost_ || (!owned_ && transferCount_ == 0); });
}

void SelectionServer::loop() {
  const int fd = xcb_get_file_descriptor(c_);
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
    }
    while (XReply<xcb_generic_event_t> ev{xcb_poll_for_event(c_)}) {
      switch (ev->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST:
          handleRequest(*reinterpret_cast<xcb_selection_request_event_t*>(ev.get()));
          break;
        case XCB_SELECTION_CLEAR: {
          auto* e = reinterpret_cast<xcb_selection_clear_event_t*>(ev.get());
          std::lock_guard lock(mu_);
          // A clear stamped before our latest ownership belongs to an older one.
          if (e->selection == selection_ && owned_ && atOrAfter(e->time, ownTime_)) owned_ = false;
          cv_.notify_all();
          break;
        }
        case XCB_PROPERTY_NOTIFY: {
          auto* e = reinterpret_cast<xcb_property_notify_event_t*>(ev.get());
          if (e->window == win_ && e->atom == timeProp_) {
            std::lock_guard lock(mu_);
            lastTime_ = e->time;
            ++timeSeq_;
            cv_.notify_all();
          } else if (e->state == XCB_PROPERTY_DELETE) {
            onPropertyDelete(e->window, e->atom);
          }
          break;
        }
        case XCB_SELECTION_NOTIFY: {
          auto* e = reinterpret_cast<xcb_selection_notify_event_t*>(ev.get());
          if (e->requestor == win_ && e->selection == manager_ && e->target == saveTargets_) {
            std::lock_guard lock(mu_);
            saveOk_ = e->property != XCB_NONE;
            ++saveSeq_;
            cv_.notify_all();
          }
          break;
        }
        default:
          break;  // errors of a requestor that went away, and the like
      }
    }
    if (xcb_connection_has_error(c_)) {
      std::lock_guard lock(mu_);
      lost_ = true;
      owned_ = false;
      cv_.notify_all();
      return;
    }
    // Drop transfers whose requestor stopped reading.
    auto now = std::chrono::steady_clock::now();
    for (auto it = transfers_.begin(); it != transfers_.end();)
      it = now - it->second.last > kIncrStall ? transfers_.erase(it) : std::next(it);
    {
      std::lock_guard lock(mu_);
      transferCount_ = transfers_.size();
      cv_.notify_all();
    }
    xcb_flush(c_);
    pollfd pfd[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    poll(pfd, 2, 500);
    if (pfd[1].revents & POLLIN) {
      char b[16];
      (void)!read(wake_[0], b, sizeof b);
    }
  }
}

void SelectionServer::handleRequest(const xcb_selection_request_event_t& e) {
  Served s;
  bool owned;
  xcb_timestamp_t ownTime;
  {
    std::lock_guard lock(mu_);
    s = served_;
    owned = owned_;
    ownTime = ownTime_;
  }
  xcb_selection_notify_event_t n;
  std::memset(&n, 0, sizeof n);
  n.response_type = XCB_SELECTION_NOTIFY;
  n.time = e.time;
  n.requestor = e.requestor;
  n.selection = e.selection;
  n.target = e.target;
  n.property = XCB_NONE;
  const bool valid = owned && e.selection == selection_ && e.owner == win_ &&
                     (e.time == XCB_CURRENT_TIME || atOrAfter(e.time, ownTime));
  // Obsolete clients name no property: the target doubles as one.
  const xcb_atom_t property = e.property == XCB_NONE ? e.target : e.property;
  if (valid) {
    if (e.target == multiple_) {
      bool ok = false;
      if (e.property != XCB_NONE) serveMultiple(e.requestor, property, s, ownTime, ok);
      if (ok) n.property = property;
    } else if (convert(e.requestor, e.target, property, s, ownTime)) {
      n.property = property;
    }
  }
  xcb_send_event(c_, 0, e.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
  xcb_flush(c_);
}

bool SelectionServer::convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property, const Served& s,
                              xcb_timestamp_t ownTime) {
  if (target == targets_) {
    std::vector<xcb_atom_t> list = {targets_, timestamp_, multiple_};
    list.insert(list.end(), s.atoms.begin(), s.atoms.end());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32, list.size(), list.data());
    return true;
  }
  if (target == timestamp_) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &ownTime);
    return true;
  }
  for (size_t i = 0; i < s.atoms.size(); ++i) {
    if (s.atoms[i] != target) continue;
    const std::string& bytes = (*s.content)[i].bytes;
    if (bytes.size() <= kIncrThreshold) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, s.types[i], 8, bytes.size(), bytes.data());
      return true;
    }
    // INCR: announce the size, then one chunk each time the requestor deletes
    // the property, closing with a zero-length one.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &mask);
    uint32_t size = static_cast<uint32_t>(bytes.size());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, incr_, 32, 1, &size);
    Transfer t;
    t.data = std::shared_ptr<const std::string>(s.content, &bytes);
    t.type = s.types[i];
    t.last = std::chrono::steady_clock::now();
    transfers_[{requestor, property}] = t;
    std::lock_guard lock(mu_);
    transferCount_ = transfers_.size();
    return true;
  }
  return false;
}

void SelectionServer::serveMultiple(xcb_window_t requestor, xcb_atom_t property, const Served& s,
                                    xcb_timestamp_t ownTime, bool& ok) {
  XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr));
  if (!r || r->format != 32) return;
  auto* raw = static_cast<xcb_atom_t*>(xcb_get_property_value(r.get()));
  std::vector<xcb_atom_t> pairs(raw, raw + xcb_get_property_value_length(r.get()) / 4);
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    // A refused conversion is reported by replacing its target with None.
    if (pairs[i] == multiple_ || pairs[i + 1] == XCB_NONE || !convert(requestor, pairs[i], pairs[i + 1], s, ownTime))
      pairs[i] = XCB_NONE;
  }
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, atomPair_, 32, pairs.size(), pairs.data());
  ok = true;
}

void SelectionServer::onPropertyDelete(xcb_window_t w, xcb_atom_t property) {
  auto it = transfers_.find({w, property});
  if (it == transfers_.end()) return;
  Transfer& t = it->second;
  size_t n = std::min(kIncrChunk, t.data->size() - t.offset);
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, t.type, 8, n, t.data->data() + t.offset);
  t.offset += n;
  t.last = std::chrono::steady_clock::now();
  if (n > 0) return;
  // The zero-length chunk closes the transfer.
  transfers_.erase(it);
  bool more = false;
  for (const auto& entry : transfers_) more = more || entry.first.first == w;
  if (!more) {
    // Stop hearing about the requestor's properties.
    const uint32_t none = 0;
    xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &none);
  }
}

}  // namespace lumaric
