#pragma once
// The pasteboard on a wlroots compositor's clipboard (wlr-data-control).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.h"
#include "platform/pasteboard_draft.h"
#include "platform/wlroots/data_control.h"
#include "platform/wlroots/wlroots_guards.h"

namespace lumaric {

class WlrootsPasteboard : public Pasteboard {
 public:
  explicit WlrootsPasteboard(WaylandConnection& conn) : conn_(conn) {}
  // Our own items while we hold the selection, else the selection read by
  // its MIME types (data_control.h bounds).
  std::optional<std::vector<PasteboardItem>> items() override;
  void clearContents() override;
  void declareTypes(const std::vector<std::string>& types) override;
  // Once every declared type has its value the selection is set again, so
  // that clipboard watchers see the whole item (and its hint).
  bool setString(const std::string& value, const std::string& type) override;
  // An empty list clears the selection.
  bool writeItems(const std::vector<PasteboardItem>& items) override;
  // What we hold is handed to a keeper process; a paste (transient type) is
  // never kept.
  void persist() override;
  // A guard process that puts `items` back should we end before disarming.
  void guardRestore(const std::optional<std::vector<PasteboardItem>>& items) override;

 protected:
  DataControl* control();  // under mu_; nullptr without data control

  WaylandConnection& conn_;
  std::mutex mu_;
  std::unique_ptr<DataControl> control_;
  PasteboardDraft draft_;
  WlrootsRestoreGuard guard_;
};

}  // namespace lumaric
