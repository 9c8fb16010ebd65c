#pragma once
// The helper's two output primitives and raw writes.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumaric {

// Compact JSON of `value` plus a line feed on standard output, then a flush.
// Strings that are not valid UTF-8 are written with U+FFFD for the bad bytes.
// Returns whether the whole line reached standard output; after a failure
// the line is gone from the buffer and the next call starts clean.
// Main thread only.
bool out(const nlohmann::json& value);

// `text` plus a line feed on standard error, in one write call.
void err(std::string_view text);

// Compact JSON (invalid UTF-8 replaced by U+FFFD), or false when the value
// cannot be serialised.
bool compactJson(const nlohmann::json& value, std::string& result);
// The same for an object whose members keep the order they were added in,
// for event lines whose readers expect a fixed member order.
bool compactJson(const nlohmann::ordered_json& value, std::string& result);

// Writes all bytes to a file descriptor, retrying short writes and EINTR.
// Returns false when the descriptor is broken.
bool writeAll(int fd, const void* data, size_t size);

// Writes one frame record to standard output whole: a record being written
// when the process ends is finished first (see exitProcess). Any thread.
bool writeRecord(const void* data, size_t size);

// How long the frame record being written has been waiting for standard
// output to take it; zero when no record is being written. A long wait means
// the reader of standard output has stopped reading.
std::chrono::steady_clock::duration recordWriteWaiting();

// Lets a frame record being written finish (for at most a second: a reader
// that stopped reading cannot hold the end up) and starts no other; for the
// end of the process.
void stopRecordWrites();

// Flushes standard output and ends the process at once, without running
// static destructors while other threads may still be using them. A frame
// record that is being written is let finish, for at most a second (a reader
// that stopped reading cannot hold the end up); none starts afterwards.
[[noreturn]] void exitProcess(int status);

}  // namespace lumaric
