#include "platform/wlroots/data_control.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

namespace lumaric {


struct DataControl::Offer {
  DataControl* owner;
  zwlr_data_control_offer_v1* proxy;
  std::vector<std::string> types;
};

struct DataControl::Source {
  DataControl* owner;
  zwlr_data_control_source_v1* proxy;
  std::shared_ptr<const MimeContent> content;
};

namespace {

void offerMime(void* data, zwlr_data_control_offer_v1*, const char* type) {
  auto* o = static_cast<DataControl::Offer*>(data);
  if (o->types.size() < kClipMaxTypes) o->types.emplace_back(type);
}
const zwlr_data_control_offer_v1_listener kOffer = {offerMime};

void devOffer(void* d, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  static_cast<DataControl*>(d)->onOffer(offer);
}
void devSelection(void* d, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  static_cast<DataControl*>(d)->onSelection(offer);
}
void devFinished(void* d, zwlr_data_control_device_v1*) { static_cast<DataControl*>(d)->onFinished(); }
void devPrimary(void* d, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  static_cast<DataControl*>(d)->onPrimary(offer);
}
const zwlr_data_control_device_v1_listener kDevice = {devOffer, devSelection, devFinished, devPrimary};

// Writes the bytes to a client that asked, on a thread of its own: a reader
// that takes its time holds up no one else.
void srcSend(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd) {
  auto* s = static_cast<DataControl::Source*>(data);
  std::shared_ptr<const MimeContent> content = s->content;
  std::string want = type;
  std::thread([content, want, fd] {
    for (const auto& [t, bytes] : *content) {
      if (t != want) continue;
      size_t done = 0;
      int flags = fcntl(fd, F_GETFL);
      if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
      }
      break;
    }
    ::close(fd);
  }).detach();
}
void srcCancelled(void* data, zwlr_data_control_source_v1*) {
  auto* s = static_cast<DataControl::Source*>(data);
  s->owner->onCancelled(s);
}
const zwlr_data_control_source_v1_listener kSource = {srcSend, srcCancelled};

}  // namespace

DataControl::DataControl(WaylandConnection& conn) : conn_(conn) {
  if (!conn_.ok() || !conn_.dataControl() || !conn_.seat()) return;
  conn_.run([this] {
    device_ = zwlr_data_control_manager_v1_get_data_device(conn_.dataControl(), conn_.seat());
    zwlr_data_control_device_v1_add_listener(device_, &kDevice, this);
  });
  conn_.sync();  // the current selection is known
}

DataControl::~DataControl() {
  if (!device_) return;
  // On the dispatching thread; once that has ended (the compositor is gone),
  // nothing else touches the proxies: here.
  auto release = [this] {
    std::lock_guard g(mu_);
    for (Offer* o : offers_) zwlr_data_control_offer_v1_destroy(o->proxy), delete o;
    offers_.clear();
    if (selection_) zwlr_data_control_offer_v1_destroy(selection_->proxy), delete selection_;
    selection_ = nullptr;
    if (source_) zwlr_data_control_source_v1_destroy(source_->proxy), delete source_;
    source_ = nullptr;
    zwlr_data_control_device_v1_destroy(device_);
    wl_display_flush(conn_.display());
  };
  if (!conn_.run(release)) release();
}

void DataControl::onOffer(zwlr_data_control_offer_v1* proxy) {
  auto* o = new Offer{this, proxy, {}};
  zwlr_data_control_offer_v1_add_listener(proxy, &kOffer, o);
  std::lock_guard g(mu_);
  offers_.push_back(o);
}

void DataControl::onSelection(zwlr_data_control_offer_v1* proxy) {
  std::lock_guard g(mu_);
  if (selection_) zwlr_data_control_offer_v1_destroy(selection_->proxy), delete selection_;
  selection_ = nullptr;
  // The offer named becomes the selection; any other announced one (the
  // primary selection's) is given up.
  for (Offer* o : offers_) {
    if (proxy && o->proxy == proxy)
      selection_ = o;
    else
      zwlr_data_control_offer_v1_destroy(o->proxy), delete o;
  }
  offers_.clear();
  cv_.notify_all();
}

// The primary selection is not ours to keep: its offer is given up.
void DataControl::onPrimary(zwlr_data_control_offer_v1* proxy) {
  if (!proxy) return;
  std::lock_guard g(mu_);
  auto it = std::find_if(offers_.begin(), offers_.end(), [&](Offer* o) { return o->proxy == proxy; });
  if (it == offers_.end()) return;
  zwlr_data_control_offer_v1_destroy((*it)->proxy);
  delete *it;
  offers_.erase(it);
}

void DataControl::onFinished() {
  std::lock_guard g(mu_);
  finished_ = true;
  cv_.notify_all();
}

void DataControl::onCancelled(Source* s) {
  std::lock_guard g(mu_);
  zwlr_data_control_source_v1_destroy(s->proxy);
  if (source_ == s) source_ = nullptr;
  delete s;
  cv_.notify_all();
}

bool DataControl::own(MimeContent content) {
  if (!device_) return false;
  auto shared = std::make_shared<const MimeContent>(std::move(content));
  bool ok = conn_.run([&] {
    std::lock_guard g(mu_);
    if (source_) zwlr_data_control_source_v1_destroy(source_->proxy), delete source_;
    source_ = nullptr;
    if (shared->empty()) {
      zwlr_data_control_device_v1_set_selection(device_, nullptr);
    } else {
      auto* s = new Source{this, zwlr_data_control_manager_v1_create_data_source(conn_.dataControl()), shared};
      zwlr_data_control_source_v1_add_listener(s->proxy, &kSource, s);
      for (const auto& entry : *shared) zwlr_data_control_source_v1_offer(s->proxy, entry.first.c_str());
      zwlr_data_control_device_v1_set_selection(device_, s->proxy);
      source_ = s;
    }
    wl_display_flush(conn_.display());
  });
  return ok && conn_.sync();
}

bool DataControl::owns() {
  std::lock_guard g(mu_);
  return source_ != nullptr;
}

MimeContent DataControl::served() {
  std::lock_guard g(mu_);
  return source_ ? *source_->content : MimeContent{};
}

std::optional<MimeContent> DataControl::read(int timeoutMs) {
  if (!device_) return std::nullopt;
  conn_.sync();  // the selection events sent so far are in
  struct Pipe {
    std::string type;
    int fd = -1;
    std::string bytes;
    bool done = false;
  };
  std::vector<Pipe> pipes;
  {
    std::lock_guard g(mu_);
    if (!selection_) return MimeContent{};
    for (const auto& type : selection_->types) {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) continue;
      zwlr_data_control_offer_v1_receive(selection_->proxy, type.c_str(), fds[1]);
      ::close(fds[1]);
      pipes.push_back({type, fds[0], "", false});
    }
  }
  wl_display_flush(conn_.display());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t total = 0;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Pipe*> open;
    for (auto& p : pipes)
      if (!p.done) fds.push_back({p.fd, POLLIN, 0}), open.push_back(&p);
    if (fds.empty()) break;
    int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0 || ::poll(fds.data(), fds.size(), left) <= 0) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        open[i]->bytes.append(buf, size_t(n));
        total += size_t(n);
        if (open[i]->bytes.size() > kClipMaxTypeBytes || total > kClipMaxTotalBytes) {
          open[i]->done = true;  // too large: left out
          open[i]->type.clear();
          open[i]->bytes.clear();
        }
      } else if (n == 0 || errno != EAGAIN) {
        open[i]->done = true;
      }
    }
  }
  MimeContent out;
  for (auto& p : pipes) {
    ::close(p.fd);
    // A type that did not arrive whole is left out.
    if (p.done && !p.type.empty()) out.emplace_back(p.type, std::move(p.bytes));
  }
  return out;
}

std::optional<std::vector<std::string>> DataControl::offeredTypes() {
  if (!device_ || !conn_.sync()) return std::nullopt;
  std::lock_guard g(mu_);
  if (!selection_) return std::vector<std::string>{};
  return selection_->types;
}

bool DataControl::waitTakenOver(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock g(mu_);
  // The compositor going away ends it too: looked at twice a second.
  auto lost = [&] { return !source_ || finished_; };
  while (!lost()) {
    g.unlock();
    bool alive = conn_.alive();
    g.lock();
    if (!alive) return true;
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
    cv_.wait_for(g, std::chrono::milliseconds(500), lost);
  }
  return true;
}

}  // namespace lumaric
