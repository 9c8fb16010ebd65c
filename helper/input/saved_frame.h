#pragma once
// The file that remembers a fitted window's frame from before the fit, one per
// window number, so that a later helper process can put the window back after
// this one was killed: `<home>/.iphone-lumaric/fit/<number>.json` holding
// {"x":X,"y":Y,"w":W,"h":H} in global points.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace lumaric {

// The file's location under `home`. Creates the directory (and any missing
// parents) on every call; a failure to create it is ignored.
std::string savedFramePath(const std::string& home, uint32_t id);

// The frame in the file text: a JSON object whose members are all numbers
// and which has "x", "y", "w" and "h", with a positive width and height.
// Anything else is nothing.
std::optional<Rect> parseSavedFrame(const std::string& text);

// The file text for a frame: {"x","y","w","h"} in this order, whole numbers
// written as integers.
std::string savedFrameText(Rect frame);

// Reads the file at `path`; nothing when it cannot be read, is larger than a
// frame file can be, or does not hold a frame (see parseSavedFrame). Only the
// file itself is read: a temporary file left by an interrupted write is
// never looked at.
std::optional<Rect> readSavedFrame(const std::string& path);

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
