#pragma once
// The file that remembers a fitted window's frame from before the fit, one per
// window number, so that a later helper process can put the window back after
// this one was killed: `<home>/.iphone-lumaric/fit/<number>.json` holding
// {"x":X,"y":Y,"w":W,"h":H,"pid":P,"start":S}: the frame in global points and
// the window's owner, its process id and that process's start time. Window
// numbers are handed out again once a window has gone (on X11 within
// seconds), so the number alone does not tell whose frame a file holds: a
// file is a window's only when its owner is the window's owner now. Files
// without an owner (written before owners were kept) are nobody's: they are
// never put back, and the next first fit of that number replaces them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace lumaric {

// The process that owns a window: its id and its start time (nothing when
// the system could not tell it).
struct WindowOwner {
  int64_t pid = 0;
  std::optional<int64_t> start;
  bool operator==(const WindowOwner&) const = default;
};

struct SavedFrame {
  Rect frame;
  std::optional<WindowOwner> owner;  // nothing in a file of the older form
  bool operator==(const SavedFrame&) const = default;
};

// The file's location under `home`. Creates the directory (and any missing
// parents) on every call; a failure to create it is ignored.
std::string savedFramePath(const std::string& home, uint32_t id);

// The frame in the file text: a JSON object whose members are all numbers
// and which has "x", "y", "w" and "h", with a positive width and height, and
// for its owner "pid" and, when known, "start", both integers. Anything else
// is nothing (a "start" without a "pid" too).
std::optional<SavedFrame> parseSavedFrame(const std::string& text);

// The file text: {"x","y","w","h","pid","start"} in this order (no "start"
// when it is not known), whole numbers written as integers.
std::string savedFrameText(Rect frame, const WindowOwner& owner);

// Reads the file at `path`; nothing when it cannot be read, is larger than a
// frame file can be, or does not hold a frame (see parseSavedFrame). Only the
// file itself is read: a temporary file left by an interrupted write is
// never looked at.
std::optional<SavedFrame> readSavedFrame(const std::string& path);

// Replaces the file at `path` with `text` so that a reader sees either the
// old file or the whole new one, never a part: the text goes to a temporary
// file in the same directory, is flushed to the disk, and is then renamed
// over `path`. Returns whether the new file is in place; on failure the
// temporary file is removed and `path` is as it was.
bool writeFileAtomically(const std::string& path, const std::string& text);

// A frame to put a window back to, kept on the desktop: a frame that overlaps
// one of `displays` is kept as it is; one off every display (a display that
// has gone since) is moved onto the display nearest to its centre, its size
// bounded by that display's. Without displays the frame is kept.
Rect keepOnDisplays(Rect frame, const std::vector<Rect>& displays);

}  // namespace lumaric
