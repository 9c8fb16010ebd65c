#include "input/text_injector.h"

#include <future>

#include "input/keys.h"

namespace lumaric {

std::shared_ptr<TextInjector> TextInjector::create(Platform& os, EventSource* src, Dispatch& queues) {
  return std::shared_ptr<TextInjector>(new TextInjector(os, src, queues));
}

TextInjector::TextInjector(Platform& os, EventSource* src, Dispatch& queues)
    : os_(os), src_(src), q_(queues.serial()), collectTimer_(q_), restoreTimer_(q_) {}

void TextInjector::add(std::string text) {
  boost::asio::post(q_, [self = shared_from_this(), text = std::move(text)] {
    self->pending_ += text;
    if (self->scheduled_) return;  // a flush is already on its way
    self->scheduled_ = true;
    self->collectTimer_.expires_after(kCollectDelay);
    self->collectTimer_.async_wait([weak = self->weak_from_this()](const boost::system::error_code& ec) {
      auto self = weak.lock();
      if (self && !ec) self->flush();
    });
  });
}

void TextInjector::flushNow() {
  std::promise<void> done;
  boost::asio::post(q_, [&] {
    flush();
    done.set_value();
  });
  done.get_future().wait();
}

void TextInjector::finish() {
  std::promise<void> done;
  boost::asio::post(q_, [&] {
    finished_ = true;
    pending_.clear();
    scheduled_ = false;
    collectTimer_.cancel();
    if (saved_) {
      ++restoreGen_;
      restoreTimer_.cancel();
      restore();
    }
    done.set_value();
  });
  done.get_future().wait();
  os_.pasteboard.persist();
}

void TextInjector::saveContents() {
  std::vector<PasteboardItem> items = os_.pasteboard.items().value_or(std::vector<PasteboardItem>{});
  saved_ = std::move(items);
  os_.pasteboard.guardRestore(saved_);
}

void TextInjector::flush() {
  scheduled_ = false;
  collectTimer_.cancel();  // a flush forced early takes the delayed one's place
  std::string text;
  text.swap(pending_);
  if (text.empty() || finished_) return;
  // No clipboard to paste through, or a terminal in front (where the paste
  // chord reaches the shell as ^V): the characters are typed instead.
  if (!os_.caps.clipboard || terminalInFront()) {
    typeText(os_, src_, text);
    return;
  }
  if (!saved_) saveContents();  // the first paste of a burst keeps what was there before
  Pasteboard& pb = os_.pasteboard;
  pb.clearContents();
  pb.declareTypes({pbtype::kString, pbtype::kTransient});
  pb.setString(text, pbtype::kString);
  pb.setString("", pbtype::kTransient);
  postKey(os_, src_, "v", {Modifier::Shortcut});  // the paste chord
  os_.system.sleepMs(kSettleMs);
  armRestore();
}

bool TextInjector::terminalInFront() {
  const std::optional<RunningApp> front = os_.workspace.frontmostApplication();
  if (!front) return false;
  if (front->terminal) return true;
  // A terminal inside another application (an editor's terminal pane): the
  // focused element's accessible role says so.
  if (!os_.caps.accessibility) return false;
  AxResult focused = os_.ax.copyAttribute(os_.ax.applicationElement(front->pid), "AXFocusedUIElement");
  const AxElement* el = focused.err == AxError::Success && focused.value ? focused.value->get<AxElement>() : nullptr;
  if (!el || !*el) return false;
  AxResult sub = os_.ax.copyAttribute(*el, "AXSubrole");
  const std::string* name = sub.err == AxError::Success && sub.value ? sub.value->get<std::string>() : nullptr;
  return name && *name == "AXTerminal";
}

void TextInjector::armRestore() {
  uint64_t gen = ++restoreGen_;
  restoreTimer_.expires_after(kRestoreDelay);
  restoreTimer_.async_wait([weak = weak_from_this(), gen](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (!self || ec || gen != self->restoreGen_) return;  // gone, cancelled or re-armed
    self->restore();
  });
}

void TextInjector::restore() {
  if (!saved_) return;
  std::vector<PasteboardItem> items = std::move(*saved_);
  saved_.reset();
  os_.pasteboard.clearContents();
  if (!items.empty()) os_.pasteboard.writeItems(items);
  os_.pasteboard.guardRestore(std::nullopt);
}

}  // namespace lumaric
