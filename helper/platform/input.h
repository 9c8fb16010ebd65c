#pragma once
// Synthetic pointer and keyboard events, and the pointer location.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "geometry.h"

namespace lumaric {

enum class EventType {
  MouseMoved,
  LeftMouseDown,
  LeftMouseUp,
  RightMouseDown,
  RightMouseUp,
  LeftMouseDragged,
  RightMouseDragged,
  OtherMouseDown,
  OtherMouseUp,
  OtherMouseDragged,
  KeyDown,
  KeyUp,
  ScrollWheel,
};

// Modifier bits of synthetic events. kCommand is the platform's shortcut
// modifier (the one of copy and paste: Control on Linux desktops).
namespace eventflag {
inline constexpr uint64_t kShift = 0x20000;
inline constexpr uint64_t kControl = 0x40000;
inline constexpr uint64_t kAlternate = 0x80000;
inline constexpr uint64_t kCommand = 0x100000;
}  // namespace eventflag

// Mouse buttons as InputEvent::button numbers them.
namespace mousebutton {
inline constexpr int kLeft = 0;
inline constexpr int kRight = 1;
inline constexpr int kMiddle = 2;
}  // namespace mousebutton

struct InputEvent {
  EventType type = EventType::MouseMoved;
  Point location;  // mouse and scroll events: global points (top-left origin, y down)
  int button = mousebutton::kLeft;
  int64_t clickCount = 1;  // mouse presses and releases: 2 for the second click of a double click
  uint64_t flags = 0;      // eventflag bits held during the event
  // Key events: the physical key, named by its W3C UI Events `code` value
  // ("KeyA", "Digit1", "Enter", "ArrowLeft", "NumpadEnter", "IntlBackslash").
  // Backends deliver what that key means on a US keyboard ("KeyZ" gives z
  // under any layout), found in the keyboard layout now in use.
  std::string key;
  // Key events that type this character (a Unicode scalar) instead of a key;
  // `key` is then empty and `flags` 0.
  std::optional<char32_t> character;
  int32_t scrollY = 0, scrollX = 0;  // scroll: pixels, vertical then horizontal; positive is up/left
};

// The source all synthetic events of the process come from.
class EventSource {
 public:
  virtual ~EventSource() = default;
};

class Input {
 public:
  virtual ~Input() = default;
  // A new event source for the system-wide input state; nothing when the
  // input system cannot be reached. Called once, at process start.
  virtual std::shared_ptr<EventSource> createEventSource() = 0;
  // Posts one event as if it came from the hardware, to whatever has the
  // pointer or the keyboard focus: a mouse event moves the pointer to its
  // location (mouseLocation reads it back), a key event reaches the focused
  // window. Modifiers of `flags` are pressed around
  // the event and released after it. Returns false when the event could not
  // be made (it is then skipped). Called from one thread at a time per
  // session (the command reader, the text queue), but backends must not rely
  // on it.
  virtual bool post(EventSource* src, const InputEvent& ev) = 0;
  // The pointer location in global points (top-left origin of the main
  // display, y down); nothing when the pointer cannot be read. It follows
  // every move, also warps by other programs, within a tenth of a second.
  // Any thread, about 60 times a second during display streams: keep it cheap.
  virtual std::optional<Point> mouseLocation() = 0;
  // Calls `wake` whenever the pointer moves by a device or a posted event,
  // or its image changes, for as long as the returned handle is held, so a
  // caller may sample mouseLocation rarely while nothing comes. Warps by
  // other programs may come without a call. `wake` runs on any thread, maybe
  // hundreds of times a second, and must return at once; it is not called
  // once the handle is released. Nothing: the backend cannot tell (sample
  // as usual).
  virtual std::shared_ptr<void> watchPointer(std::function<void()> wake) {
    (void)wake;
    return nullptr;
  }
};

}  // namespace lumaric
