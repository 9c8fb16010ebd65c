#pragma once
// RandR mode switching of one output, and the records that helper processes
// share on the root window so that the original modes come back once the
// last of them has ended:
//   _LUMARIC_ORIGINAL_MODE  CARDINAL[] pairs (output, mode): the mode each
//                           output had before a helper first switched it;
//                           set by the first switch, cleared on restore.
//   _LUMARIC_MODE_GUARDS    WINDOW[]: one window per restore guard. A listed
//                           window counts as a live guard only while its
//                           _LUMARIC_GUARD_PROCESS names a process that runs:
//                           a guard's window dies with its connection, and
//                           the server hands the same id to a later client.
//   _LUMARIC_GUARD_PROCESS  CARDINAL[3] on a guard's own window: the guard's
//                           process id and its start time (clock ticks since
//                           boot, high and low 32 bits), so that neither a
//                           window that took a dead guard's id nor a process
//                           that took its pid passes for that guard.
// Callers hold a server grab around a read and the write that follows it.
#include <cstdint>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

namespace lumaric::x11modes {

// Error codes of a refused switch, as the core reports them. X protocol
// errors come back as their own error code (below 256).
constexpr int32_t kFailure = 1000;          // the server refused the configuration
constexpr int32_t kIllegalArgument = 1001;  // unknown output, or a mode the output does not have
constexpr int32_t kCannotComplete = 1004;   // no server, or no restore guard could be started
constexpr int32_t kNotImplemented = 1006;   // no RandR 1.2 outputs
constexpr int32_t kRangeCheck = 1007;       // the screen would leave the server's size range

struct OriginalMode {
  uint32_t output = 0;
  uint32_t mode = 0;
  bool operator==(const OriginalMode&) const = default;
};

// True when the server answers RandR 1.2 or later (outputs and CRTCs).
bool hasRandr12(xcb_connection_t* c);

// Sets the CRTC driving `output` to `mode` (keeping its position, rotation
// and outputs) and the screen to the bounding box of all CRTCs, as xrandr
// does: the screen grows before the CRTC changes and shrinks after it, its
// millimetre size keeping the server's resolution. 0 when done or when the
// output already shows the mode.
int32_t setOutputMode(xcb_connection_t* c, xcb_window_t root, uint32_t output, uint32_t mode);

// The mode of the CRTC driving `output`, or nothing.
std::optional<uint32_t> crtcMode(xcb_connection_t* c, xcb_window_t root, uint32_t output);

std::vector<OriginalMode> readOriginals(xcb_connection_t* c, xcb_window_t root);
void writeOriginals(xcb_connection_t* c, xcb_window_t root, const std::vector<OriginalMode>& v);  // empty: deleted
std::vector<uint32_t> readGuards(xcb_connection_t* c, xcb_window_t root);
void writeGuards(xcb_connection_t* c, xcb_window_t root, const std::vector<uint32_t>& v);  // empty: deleted

struct GuardProcess {
  uint32_t pid = 0;
  uint64_t start = 0;
  bool operator==(const GuardProcess&) const = default;
};
void writeGuardProcess(xcb_connection_t* c, xcb_window_t window, const GuardProcess& p);
// Nothing when the window is gone or carries no such mark.
std::optional<GuardProcess> readGuardProcess(xcb_connection_t* c, xcb_window_t window);

// The server grab, released when the scope ends (also on early returns).
class ServerGrab {
 public:
  explicit ServerGrab(xcb_connection_t* c);
  ~ServerGrab();
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  xcb_connection_t* c_;
};

// One round trip: every request sent before it has been handled.
void sync(xcb_connection_t* c);

}  // namespace lumaric::x11modes
