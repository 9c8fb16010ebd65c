#pragma once
// Owns one selection (CLIPBOARD) and serves it, on a connection and a thread
// of its own: TARGETS, TIMESTAMP, MULTIPLE and the data targets, INCR for data
// above kIncrThreshold. Also the client side of the clipboard-manager
// handover (SAVE_TARGETS).
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <xcb/xcb.h>

#include "platform/x11/x11_atoms.h"
#include "platform/x11/x11_selection_content.h"

namespace lumaric {

class SelectionServer {
 public:
  // Data larger than this goes by INCR, in chunks of kIncrChunk bytes.
  static constexpr size_t kIncrThreshold = 256 * 1024;
  static constexpr size_t kIncrChunk = 64 * 1024;
  // An INCR transfer whose requestor deletes nothing for this long is dropped.
  static constexpr std::chrono::seconds kIncrStall{10};

  // Connects to $DISPLAY and starts serving; ok() is false without a display.
  explicit SelectionServer(const char* selection = "CLIPBOARD");
  ~SelectionServer();
  SelectionServer(const SelectionServer&) = delete;
  SelectionServer& operator=(const SelectionServer&) = delete;

  bool ok() const { return c_ != nullptr; }
  // The window that owns the selection when we do.
  xcb_window_t window() const { return win_; }

  // From now on serves `content`, and becomes the owner with a server
  // timestamp; returns once the server names our window as owner (true) or
  // could not (false). Any thread; calls are serialised.
  bool own(SelectionContent content);
  // Replaces what is served without a new ownership (clients that watch
  // owner changes are not told). Any thread.
  void setContent(SelectionContent content);
  // Gives the selection up: it has no owner afterwards. Any thread.
  void release();
  // Whether the server names our window as owner now (one round trip).
  bool owns();
  // What we serve now.
  SelectionContent content();
  // Asks the clipboard manager, if one runs, to save what we serve
  // (CLIPBOARD_MANAGER converted to SAVE_TARGETS); serves its requests
  // meanwhile. True once it says it has; false without a manager, on its
  // refusal, or after `timeout`.
  bool saveToManager(std::chrono::milliseconds timeout);
  // Blocks until the selection is taken by another client (and transfers in
  // progress have ended) or the connection is lost.
  void waitUntilCleared();

 private:
  struct Transfer {
    std::shared_ptr<const std::string> data;
    xcb_atom_t type;
    size_t offset = 0;
    std::chrono::steady_clock::time_point last;
  };
  struct Served {
    std::shared_ptr<const SelectionContent> content;
    std::vector<xcb_atom_t> atoms;  // one per target
    std::vector<xcb_atom_t> types;
  };

  void loop();
  xcb_timestamp_t serverTime();  // XCB_CURRENT_TIME on failure
  void handleRequest(const xcb_selection_request_event_t& e);
  bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property, const Served& s,
               xcb_timestamp_t ownTime);
  void serveMultiple(xcb_window_t requestor, xcb_atom_t property, const Served& s, xcb_timestamp_t ownTime, bool& ok);
  void onPropertyDelete(xcb_window_t w, xcb_atom_t property);
  Served prepare(SelectionContent content);

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0, win_ = 0;
  std::unique_ptr<AtomCache> atoms_;
  xcb_atom_t selection_ = 0, targets_ = 0, multiple_ = 0, timestamp_ = 0, incr_ = 0, atomPair_ = 0, timeProp_ = 0,
             manager_ = 0, saveTargets_ = 0, saveProp_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;

  std::mutex ownMu_;  // serialises own/release/saveToManager
  std::mutex mu_;     // guards everything below
  std::condition_variable cv_;
  bool stop_ = false, lost_ = false;
  Served served_;
  bool owned_ = false;
  xcb_timestamp_t ownTime_ = XCB_CURRENT_TIME;
  uint64_t timeSeq_ = 0;
  xcb_timestamp_t lastTime_ = XCB_CURRENT_TIME;
  uint64_t saveSeq_ = 0;
  bool saveOk_ = false;
  std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers_;  // loop thread only
  size_t transferCount_ = 0;                                           // mirror for waiters
};

}  // namespace lumaric
