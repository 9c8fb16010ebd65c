#pragma once
// The pasteboard on GNOME: the clipboard through the process's mutter
// remote-desktop session (remote_session.h), which serves it while the
// session lives. The types are those of every Wayland clipboard
// (linux/mime_content.h: the plain-text aliases, the secret hint of a paste).
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gnome/remote_session.h"
#include "platform/pasteboard.h"
#include "platform/pasteboard_draft.h"

namespace lumaric {

class GnomePasteboard : public Pasteboard {
 public:
  explicit GnomePasteboard(RemoteSession& session) : session_(session) {}
  // Our own items while the session owns the clipboard, else the owner's
  // data read type by type within the bounds of linux/mime_content.h.
  std::optional<std::vector<PasteboardItem>> items() override;
  void clearContents() override;
  void declareTypes(const std::vector<std::string>& types) override;
  bool setString(const std::string& value, const std::string& type) override;
  bool writeItems(const std::vector<PasteboardItem>& items) override;
  // What the session holds is handed to a keeper process (gnome_guards.h);
  // a paste (transient type) is never kept.
  void persist() override;

 private:
  RemoteSession& session_;
  std::mutex mu_;
  PasteboardDraft draft_;
};

}  // namespace lumaric
