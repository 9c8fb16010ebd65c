#pragma once
// The pasteboard on the CLIPBOARD selection. Item types are target names:
// the plain-text type is served under the text targets as well, a paste
// (an item with the transient type) also offers the password-manager hint,
// and what other owners offer is read back under their own target names so
// that images, URI lists and file lists survive a save and a write-back.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pasteboard.h"
#include "platform/pasteboard_draft.h"
#include "platform/x11/x11_clipboard_keeper.h"
#include "platform/x11/x11_selection_reader.h"
#include "platform/x11/x11_selection_server.h"

namespace lumaric {

class X11Pasteboard : public Pasteboard {
 public:
  // How long persist() waits for a clipboard manager to say it has saved.
  static constexpr std::chrono::milliseconds kManagerWait{3000};

  X11Pasteboard() = default;
  ~X11Pasteboard() override = default;

  // Our own contents when we own the selection, otherwise the owner's, read
  // through SelectionReader (its bounds apply).
  std::optional<std::vector<PasteboardItem>> items() override;
  void clearContents() override;
  void declareTypes(const std::vector<std::string>& types) override;
  // Once every declared type has its value the selection is taken again, so
  // that clients watching owner changes see the whole item (and its hint).
  bool setString(const std::string& value, const std::string& type) override;
  // An empty list gives the selection up: it has no owner afterwards.
  bool writeItems(const std::vector<PasteboardItem>& items) override;
  // What we own is handed to the clipboard manager, else to a keeper
  // process; a paste (transient type) is never kept.
  void persist() override;
  // A child process that puts `items` back should we end before disarming.
  void guardRestore(const std::optional<std::vector<PasteboardItem>>& items) override;

 private:
  SelectionServer* server();                    // under mu_; nullptr without a display

  std::mutex mu_;
  std::unique_ptr<SelectionServer> server_;
  std::unique_ptr<SelectionReader> reader_;
  PasteboardDraft draft_;
  RestoreGuard guard_;
};

}  // namespace lumaric
