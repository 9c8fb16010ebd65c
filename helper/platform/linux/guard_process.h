#pragma once
// Guard processes: small processes that outlive the helper and put back what
// it changed (the clipboard, spare key codes, display modes), however the
// helper ends, SIGKILL included.
//
// A guard is never a fork of the running helper: the helper has threads,
// and a forked child of a threaded process may only call async-signal-safe
// functions until it execs (a lock that another thread held at the fork,
// in malloc or in a library, stays locked in the child for ever). Each
// guard is this same executable started again, posix_spawn of
// /proc/self/exe (the file we run, also once it has been replaced or
// deleted), with its role's argument as its only argument; main() hands
// such a start to the role before anything else runs (dispatch below).
//
// What a guard starts with: a session of its own (terminal and
// process-group signals do not reach it), standard input, output and error
// on /dev/null (it never holds the helper's pipes open), the default signal
// dispositions and an empty signal mask, the parent's environment, and one
// descriptor besides: kChannelFd, its end of a socket pair. Every other
// descriptor is closed in the child before the exec. The parent's end of
// the pair is close-on-exec, so no other program the parent starts holds
// it, and the kernel closes it however the parent ends: the guard reads end
// of file then, which is how it learns that the parent is gone.
//
// The channel carries frames both ways: a 4-byte big-endian length, then
// that many bytes. A guard sends one empty frame when it is ready (what
// "ready" means is its role's to say); what the parent sends is its role's
// too (contents to keep, a request to end). Fields inside a frame are
// written with FrameWriter: a number as 4 bytes big-endian, a string as its
// length (a number) and then its bytes.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumaric::guard {

// The guard's end of the channel, at this number in every guard.
inline constexpr int kChannelFd = 3;
// Frames larger than this are refused (a guard keeps at most a clipboard).
inline constexpr size_t kMaxFrame = size_t(256) << 20;

struct Role {
  const char* arg;   // argv[1] that starts the role, e.g. "--x11-mode-guard"
  const char* name;  // argv[0] it runs under, shown by ps
  // The guard's whole life, given its end of the channel; returns the exit
  // status.
  int (*run)(int channel);
};

// First thing in main(): when argv is exactly {anything, role.arg} for one
// of `roles`, runs that role (with SIGPIPE ignored: a peer that is gone is
// an error to handle, not an end) and returns its status; nothing
// otherwise, and the program goes on as itself. Calling it also marks this
// executable as one that can be started as a guard: spawn() refuses in any
// other (a test program, say), which would run as a whole once more.
std::optional<int> dispatch(int argc, char** argv, std::span<const Role* const> roles);

// The parent's hold on a started guard: its process and the parent's end of
// the channel (close-on-exec). Closing `fd` is what tells the guard we are
// gone; reaping `pid` is the caller's.
struct Started {
  pid_t pid = -1;
  int fd = -1;
};

// Starts this executable again as `role`. Nothing when it could not be
// started (or this executable does not dispatch guard roles); the exec has
// happened when this returns, the guard's own start-up may still run.
std::optional<Started> spawn(const Role& role);

// One frame; false when the other end is gone. Never raises SIGPIPE.
bool sendFrame(int fd, std::string_view payload);
// The next frame; nothing at end of file (the other end is gone), on an
// error, for a frame above `max`, or when `timeout` passes first (no
// timeout: waits as long as it takes).
std::optional<std::string> receiveFrame(int fd, size_t max = kMaxFrame,
                                        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// The guard side: ready.
bool tellReady(int channel);
// The parent side: true once the guard has said it is ready within
// `timeout`; false when it ended, said something else, or took longer.
bool awaitReady(int fd, std::chrono::milliseconds timeout);

// Stops a guard that did not become ready: SIGKILL, then reaped; its
// channel closed.
void abandon(Started& g);

// Tells a running guard that it is no longer needed (one empty frame), closes
// its channel and reaps it; one that has not ended within a second is
// abandoned.
void dismiss(Started& g);

// Starts a keeper role (see keeperEntry) and gives it its one frame of
// contents: true once the keeper, by then nobody's child, said within
// `timeout` that it serves them.
bool startKeeper(const Role& role, std::string_view frame, std::chrono::milliseconds timeout);

// The hold on a guard that watches while armed. Each arm replaces the guard
// before; disarm tells it to end and reaps it. A guard still armed when its
// holder goes stays armed: our end of the channel closing (however this
// process ends) is what it watches for.
class ArmedGuard {
 public:
  ArmedGuard() = default;
  ArmedGuard(const ArmedGuard&) = delete;
  ArmedGuard& operator=(const ArmedGuard&) = delete;
  // Starts `role` with `frame` on its channel; with `ready`, returns once
  // the guard said it is ready within that time. False when it could not be
  // started, given the frame or did not become ready (then it is stopped).
  bool arm(const Role& role, std::string_view frame, std::optional<std::chrono::milliseconds> ready);
  void disarm() { dismiss(held_); }
  bool armed() const { return held_.pid > 0; }

 private:
  Started held_;
};

// Fields of a frame.
class FrameWriter {
 public:
  FrameWriter& u32(uint32_t v);
  FrameWriter& bytes(std::string_view s);
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

class FrameReader {
 public:
  explicit FrameReader(std::string_view data) : data_(data) {}
  bool u32(uint32_t& v);
  bool bytes(std::string& s);
  bool atEnd() const { return data_.empty(); }

 private:
  std::string_view data_;
};

// The entry of a keeper role. The freshly started process (no threads yet)
// forks at once and ends, so the helper reaps what it started and the keeper
// is nobody's child; the keeper then waits `timeout` for the one frame of
// contents and hands it to `serve`, whose status it returns (0 when no frame
// came).
int keeperEntry(int channel, std::chrono::milliseconds timeout, const std::function<int(FrameReader&)>& serve);

}  // namespace lumaric::guard
