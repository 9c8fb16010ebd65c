#pragma once
// One mutter remote-desktop session for the process, with the screen-cast
// session linked to it (mutter places absolute pointer motion against a
// screen-cast stream: one per monitor, recorded but never consumed, so they
// cost nothing), made on first use. It carries input (Notify*) and the
// clipboard (SetSelection / SelectionTransfer / SelectionRead). While it
// lives GNOME shows its screen-sharing indicator.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/gnome/gnome_bus.h"
#include "platform/gnome/gnome_displays.h"

namespace lumaric {

class RemoteSession {
 public:
  RemoteSession(GnomeBus& bus, GnomeDisplays& displays) : bus_(bus), displays_(displays) {}
  ~RemoteSession();
  RemoteSession(const RemoteSession&) = delete;
  RemoteSession& operator=(const RemoteSession&) = delete;

  // Whether mutter offers the interfaces (asked without making a session).
  bool offered();
  // Makes and starts the session once; true while it runs. The first call
  // warms the session up: mutter drops the first keys of a new session
  // unless a modifier goes first and some time passes.
  bool open();
  // Whether the session was made and runs (without making it).
  bool running() {
    std::lock_guard g(mu_);
    return running_;
  }
  // The session's screen-cast session id ("remote-desktop-session-id"),
  // empty before open.
  std::string sessionId();

  // Input, in the order posted; false when mutter refused the call.
  bool motion(Point global);
  bool button(int32_t evdevCode, bool down);
  bool key(uint32_t evdevKeycode, bool down);
  bool axisSteps(uint32_t axis, int32_t steps);  // axis 0 vertical, 1 horizontal; steps down/right positive

  // The clipboard. `types` what its owner offers now (MIME types); ours
  // whether this session owns it.
  struct Selection {
    std::vector<std::string> types;
    bool ours = false;
  };
  std::optional<Selection> selection();
  // The owner's data of one type, read within bounds; nothing when it gave none.
  std::optional<std::string> read(const std::string& type);
  // Takes the clipboard with these (type, data) pairs, served until another
  // owner takes it or the session ends. Empty pairs clear the clipboard.
  bool own(std::vector<std::pair<std::string, std::string>> data);
  // Times mutter asked us for our data since the last own() (a paste read it).
  int transfers();

 private:
  bool start();      // under mu_
  void stopLocked();  // under mu_
  void onTransfer(GVariant* params);
  void onOwnerChanged(GVariant* params);
  bool notify(const char* method, GVariant* params);

  GnomeBus& bus_;
  GnomeDisplays& displays_;
  std::mutex mu_;
  bool tried_ = false;
  std::atomic<bool> running_{false};  // also cleared by mutter's Closed, on the bus thread
  std::string rdPath_, scPath_, sessionId_;
  struct Stream {
    std::string path;
    Rect bounds;  // global points
  };
  std::vector<Stream> streams_;
  unsigned subTransfer_ = 0, subOwner_ = 0, subClosed_ = 0;

  std::mutex selMu_;  // the clipboard state (also on the bus thread)
  Selection sel_;
  bool selKnown_ = false;
  std::vector<std::pair<std::string, std::string>> owned_;
  int transfers_ = 0;
};

}  // namespace lumaric
