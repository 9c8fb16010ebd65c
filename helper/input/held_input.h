#pragma once
// Every key and mouse button this process has pressed and not yet released,
// so that the end of a session can release them: a phone that disconnects in
// the middle of a drag or with a key held must not leave the desktop with a
// button or key stuck down.
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/input.h"

namespace lumaric {

class HeldInput {
 public:
  // The one tracker of the process; every posting path of the input core
  // (keys, typed text, the pointer handler) posts through it.
  static HeldInput& shared();

  // Posts `ev` and remembers presses and releases that were posted. After
  // releaseAll, presses are no longer posted (they would outlive the
  // session); releases and everything else still are. Any thread.
  bool post(Input& input, EventSource* src, const InputEvent& ev);

  // Posts a release for every key, typed character and button still pressed
  // (without modifiers; buttons at the pointer location, or
  // where they were pressed when the pointer cannot be read) and from then
  // on refuses presses. Returns the number of releases posted. Any thread;
  // called once at the end of the session.
  size_t releaseAll(Input& input, EventSource* src);

  // What is pressed now (for tests and diagnostics).
  std::set<std::string> heldKeys() const;
  std::set<MouseButton> heldButtons() const;

  // Forgets everything without posting and accepts presses again: a new
  // session in the same process (tests run many on fresh simulated worlds).
  void reset();

 private:
  mutable std::mutex mu_;
  std::set<std::string> keys_;            // physical key code names
  std::set<char32_t> characters_;         // typed characters pressed and not released
  std::map<MouseButton, Point> buttons_;  // where each was pressed
  bool closed_ = false;
};

}  // namespace lumaric
