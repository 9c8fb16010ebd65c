#include "platform/gnome/gnome_guards.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/gnome/gnome_bus.h"
#include "platform/gnome/gnome_displays.h"
#include "platform/gnome/remote_session.h"

namespace lumaric {
namespace {

constexpr auto kKeeperReady = std::chrono::seconds(5);
constexpr uint32_t kMaxTypes = 4096;
// How often the keeper looks whether another owner took the clipboard.
constexpr auto kOwnerPoll = std::chrono::milliseconds(200);

int keeperMain(int channel) {
  return guard::keeperEntry(channel, kKeeperReady, [channel](guard::FrameReader& r) {
    uint32_t n = 0;
    if (!r.u32(n) || n > kMaxTypes) return 1;
    MimeContent content(n);
    for (auto& [type, bytes] : content)
      if (!r.bytes(type) || !r.bytes(bytes)) return 1;
    GnomeBus bus;
    GnomeDisplays displays(bus);
    RemoteSession session(bus, displays);
    const bool ok = session.own(content);
    if (ok) guard::tellReady(channel);
    close(channel);
    if (!ok) return 1;
    // Until another owner takes it (or mutter ends the session, or the bus goes).
    for (;;) {
      std::this_thread::sleep_for(kOwnerPoll);
      auto sel = session.selection();
      if (!bus.connected() || !sel || !sel->ours) return 0;
    }
  });
}

const guard::Role kKeeperRole{"--gnome-clipboard-keeper", "lumaric-clipboard-keeper", keeperMain};

}  // namespace

std::span<const guard::Role* const> gnomeGuardRoles() {
  static const std::array<const guard::Role*, 1> roles = {&kKeeperRole};
  return roles;
}

bool startGnomeClipboardKeeper(const MimeContent& content) {
  auto g = guard::spawn(kKeeperRole);
  if (!g) return false;
  guard::FrameWriter w;
  w.u32(uint32_t(content.size()));
  for (const auto& [type, bytes] : content) w.bytes(type).bytes(bytes);
  const bool sent = guard::sendFrame(g->fd, w.data());
  int status = 0;
  while (waitpid(g->pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool ok = sent && guard::awaitReady(g->fd, kKeeperReady);
  close(g->fd);
  return ok;
}

}  // namespace lumaric
