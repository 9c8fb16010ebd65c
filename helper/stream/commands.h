#pragma once
// The command channel of a streaming session: one JSON object a line on
// standard input, read in order on one thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "dispatch.h"
#include "input/input_commands.h"
#include "input/pointer.h"
#include "platform/geometry.h"
#include "stream/streamer.h"

namespace lumaric {

namespace cmd {
struct View {
  std::optional<double> cap;
  Rect rect = kUnitRect;
  int64_t pw = 1600, ph = 1600;
};
struct Quality {
  double q = 0.6;
  bool optimize = false;  // optimised Huffman tables
};
struct Codec {
  std::string v = "jpeg";
};
struct Keyframe {};
struct Bitrate {
  int64_t bps = kDefaultBitrate;  // already bounded to 300000..25000000
};
struct Profile {
  H264Profile v = H264Profile::High;
};
struct Flow {
  bool pause = false;
};
struct Scale {
  int64_t level = 0;
};
struct Regions {
  nlohmann::json command;
};
struct Fit {
  double w = 440, h = 800;
};
struct FitRegion {
  double aspect = 0.5;  // already bounded to 0.3..1.5
  double centre = 0.5;  // (x0 + x1) / 2
};
struct Unfit {};
struct Clipboard {};  // the clipboard's text, answered as "@clipboard"
struct Input {  // everything else goes to the pointer handler
  InputCommand command;
};
}  // namespace cmd

using Command = std::variant<cmd::View, cmd::Quality, cmd::Codec, cmd::Keyframe, cmd::Bitrate, cmd::Profile,
                             cmd::Flow, cmd::Scale, cmd::Regions, cmd::Fit, cmd::FitRegion, cmd::Unfit,
                             cmd::Clipboard, cmd::Input>;

// Nothing for lines that are not a JSON object with a string "type".
std::optional<Command> parseCommand(std::string_view line);

// Work of later features that some commands lead to; empty members mean the
// feature is not built yet and the command answers as a session without a
// fitted window would.
struct SessionHooks {
  std::function<void(const cmd::Fit&)> fit;              // main queue, with a window target
  std::function<void(const cmd::FitRegion&)> fitRegion;  // global queue, with a window target
  std::function<void()> unfit;                           // main queue
  std::function<void(const nlohmann::json&)> regions;    // global queue
  std::function<void()> restore;                         // main queue, at the end of input
  std::function<void()> clipboard;                       // global queue
  // At the end of input, after `restore`, on the reader's thread: ends the
  // session with the status (its end steps, then the process ends). Empty:
  // the process ends at once.
  std::function<void(int status)> end;
};

struct CommandContext {
  Dispatch& queues;
  std::shared_ptr<Streamer> streamer;
  std::shared_ptr<Pointer> pointer;
  SessionHooks hooks;
};

// The "@clipboard" payload for what the pasteboard holds (nothing: it could
// not be read): {"text": T} with the first item's plain text (empty without
// one), cut to at most maxBytes at a character boundary with "truncated":
// true; {"error": ...} when unreadable.
nlohmann::json clipboardAnswer(const std::optional<std::vector<PasteboardItem>>& items, size_t maxBytes = 65536);

// Performs one command on the calling thread (queued ones are only queued).
void execute(CommandContext& ctx, const Command& c);

// Splits a byte stream into lines; lines longer than `maxLine` are dropped
// whole so memory stays bounded.
class LineReader {
 public:
  explicit LineReader(int fd, size_t maxLine = 1 << 20) : fd_(fd), max_(maxLine) {}
  // The next line without its terminator; nothing at the end of input.
  std::optional<std::string> next();

 private:
  int fd_;
  size_t max_;
  std::string buf_;
  size_t scan_ = 0;
  bool dropping_ = false;
  bool eof_ = false;
};

// Starts the reader on the global queue and returns. Lines are read on one
// thread and handled in order on another, so the end of input is seen even
// while a command waits. At the end of input, once the lines before it are
// handled, the fitted window is restored on the main queue and the process
// ends, status 0; a command held up by a stalled reader of standard output is
// not waited for.
void readInput(CommandContext ctx, int fd = 0);

}  // namespace lumaric
