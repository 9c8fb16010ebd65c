#include "platform/x11/x11_clipboard_keeper.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/x11/x11_selection_reader.h"
#include "platform/x11/x11_selection_server.h"

namespace lumaric {
namespace {

constexpr auto kKeeperReady = std::chrono::seconds(3);
// More targets than a read ever keeps (kSelectionMaxTargets) is no content of ours.
constexpr uint32_t kMaxTargets = 4096;

// Owns CLIPBOARD with `content` and serves it until it is taken; tells
// `channel` (when given) that it got the selection.
int runKeeper(const SelectionContent& content, int channel) {
  SelectionServer server;
  const bool ok = server.ok() && server.own(content);
  if (channel >= 0) {
    if (ok) guard::tellReady(channel);
    close(channel);
  }
  if (ok) server.waitUntilCleared();
  return 0;
}

// The keeper: the contents, the selection, and serving.
int keeperMain(int channel) {
  return guard::keeperEntry(channel, kKeeperReady, [channel](guard::FrameReader& r) {
    auto content = takeContent(r);
    return content ? runKeeper(*content, channel) : 1;
  });
}

int guardMain(int channel) {
  auto frame = guard::receiveFrame(channel);
  if (!frame) return 0;  // the parent ended before it said what to keep
  guard::FrameReader r(*frame);
  uint32_t ours = 0;
  if (!r.u32(ours)) return 1;
  auto content = takeContent(r);
  if (!content) return 1;
  guard::tellReady(channel);
  // A frame is the parent's disarm; end of file means it has ended.
  if (guard::receiveFrame(channel)) return 0;
  close(channel);
  // The server drops the dead parent's ownership when it sees the
  // connection close, which may come a moment after we see the socket close.
  SelectionReader reader;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::optional<xcb_window_t> owner;
  for (;;) {
    owner = reader.owner();
    if (!owner || *owner != ours || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!owner || *owner != XCB_NONE) return 0;  // somebody else's contents now
  return runKeeper(*content, -1);
}

}  // namespace

const guard::Role kClipboardKeeperRole{"--x11-clipboard-keeper", "lumaric-clipboard-keeper", keeperMain};
const guard::Role kClipboardGuardRole{"--x11-clipboard-guard", "lumaric-clipboard-guard", guardMain};

void putContent(guard::FrameWriter& w, const SelectionContent& content) {
  w.u32(uint32_t(content.size()));
  for (const SelectionTarget& t : content) w.bytes(t.name).bytes(t.type).bytes(t.bytes);
}

std::optional<SelectionContent> takeContent(guard::FrameReader& r) {
  uint32_t n = 0;
  if (!r.u32(n) || n > kMaxTargets) return std::nullopt;
  SelectionContent content(n);
  for (SelectionTarget& t : content)
    if (!r.bytes(t.name) || !r.bytes(t.type) || !r.bytes(t.bytes)) return std::nullopt;
  if (!r.atEnd()) return std::nullopt;
  return content;
}

bool startClipboardKeeper(const SelectionContent& content) {
  guard::FrameWriter w;
  putContent(w, content);
  return guard::startKeeper(kClipboardKeeperRole, w.data(), kKeeperReady);
}

bool RestoreGuard::arm(const SelectionContent& content, xcb_window_t ours) {
  guard::FrameWriter w;
  w.u32(ours);
  putContent(w, content);
  return held_.arm(kClipboardGuardRole, w.data(), std::nullopt);
}

}  // namespace lumaric
