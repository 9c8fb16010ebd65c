#pragma once
// Reads what another client owns on a selection, on a connection of its own:
// TARGETS first, then every target that is not meta, INCR included, each
// conversion bounded in time and size so that a dead or flooding owner
// cannot hang or swell us.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <xcb/xcb.h>

#include "platform/x11/x11_atoms.h"
#include "platform/x11/x11_selection_content.h"

namespace lumaric {

class SelectionReader {
 public:
  // No answer (SelectionNotify, or the next INCR chunk) for this long ends a
  // conversion; the whole read ends after kReadBudget, leaving the targets not
  // read yet out.
  static constexpr std::chrono::milliseconds kStepTimeout{1500};
  static constexpr std::chrono::milliseconds kReadBudget{6000};

  explicit SelectionReader(const char* selection = "CLIPBOARD");
  ~SelectionReader();
  SelectionReader(const SelectionReader&) = delete;
  SelectionReader& operator=(const SelectionReader&) = delete;

  // The owner's window; XCB_NONE when there is none, nullopt when the server
  // cannot be asked.
  std::optional<xcb_window_t> owner();
  // The owner's targets with their data, in the owner's order. Empty when the
  // selection has no owner; nothing when the owner answers neither TARGETS nor
  // any data target, or offers data of which none could be read. Targets that
  // are refused, too large, not 8-bit data or late are left out. Calls are
  // serialised.
  std::optional<SelectionContent> read();

 private:
  struct Reply {
    std::string type;
    int format = 0;
    std::string bytes;
    bool incr = false;
  };
  // One conversion into a fresh window; nothing when refused, late or too big.
  // `answered` (when given) tells whether a SelectionNotify came at all.
  std::optional<Reply> convert(xcb_atom_t target, size_t limit, xcb_timestamp_t time,
                               std::chrono::steady_clock::time_point deadline, bool* answered);
  xcb_timestamp_t serverTime(xcb_window_t w);
  xcb_window_t newWindow();
  // The next event of `window` that `want` accepts, or nullptr at `until`.
  template <class Want>
  xcb_generic_event_t* waitFor(Want want, std::chrono::steady_clock::time_point until);

  std::mutex mu_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  std::unique_ptr<AtomCache> atoms_;
  xcb_atom_t selection_ = 0, targets_ = 0, incr_ = 0, prop_ = 0, timeProp_ = 0;
};

}  // namespace lumaric
