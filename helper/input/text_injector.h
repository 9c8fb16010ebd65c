#pragma once
// Text from the phone, pasted instead of typed: collected for a moment, put
// on the general pasteboard (with the transient marker type), pasted with the
// shortcut chord, and the user's previous pasteboard contents put back once
// the burst is over. On a desktop without a clipboard the text is typed.
//
// Thread: all state lives on one serial queue ("text-inject"); add, flushNow
// and finish may be called from any thread except that queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "dispatch.h"
#include "platform/platform.h"

namespace lumaric {

class TextInjector : public std::enable_shared_from_this<TextInjector> {
 public:
  static constexpr auto kCollectDelay = std::chrono::milliseconds(80);  // first text of a burst to its paste
  static constexpr int64_t kSettleMs = 160;                             // after the chord, before the restore is armed
  static constexpr auto kRestoreDelay = std::chrono::milliseconds(1200);  // last paste to the restore

  // One per session, created at its start; `src` is the process's event source.
  static std::shared_ptr<TextInjector> create(Platform& os, EventSource* src, Dispatch& queues);

  // Queues text for pasting; returns at once.
  void add(std::string text);
  // Pastes pending text now; returns when done, settle time included.
  void flushNow();
  // The end of the session: a restore still waiting runs at once, text not
  // yet pasted is dropped and later text is never pasted; then, on the
  // calling thread, the pasteboard is persisted (the seam wants the main
  // thread). Returns when all of that is done.
  void finish();

 private:
  TextInjector(Platform& os, EventSource* src, Dispatch& queues);
  void flush();         // on q_
  void restore();       // on q_
  void armRestore();    // on q_
  void saveContents();  // on q_
  // The application in front is a terminal, or its focused element is one. On q_.
  bool terminalInFront();

  Platform& os_;
  EventSource* src_;
  Dispatch::Serial q_;  // the "text-inject" queue
  std::string pending_;
  bool scheduled_ = false;
  std::optional<std::vector<PasteboardItem>> saved_;
  boost::asio::steady_timer collectTimer_;
  boost::asio::steady_timer restoreTimer_;
  uint64_t restoreGen_ = 0;  // bumped to cancel a restore whose timer has already fired
  bool finished_ = false;
};

}  // namespace lumaric
