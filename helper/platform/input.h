#pragma once
// Synthetic pointer and keyboard events, and the pointer location.
#include <cstdint>
#include <memory>
#include <optional>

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

// Modifier flag values of synthetic events.
namespace eventflag {
inline constexpr uint64_t kShift = 0x20000;
inline constexpr uint64_t kControl = 0x40000;
inline constexpr uint64_t kAlternate = 0x80000;
inline constexpr uint64_t kCommand = 0x100000;
}  // namespace eventflag

struct InputEvent {
  EventType type = EventType::MouseMoved;
  Point location;                    // global points (mouse and scroll events)
  int button = 0;                    // 0 left, 1 right, 2 centre
  int64_t clickState = 1;            // mouse events
  uint64_t flags = 0;                // eventflag bits
  uint16_t keyCode = 0;              // virtual key code (key events)
  std::optional<char16_t> unicode;   // key events that carry one UTF-16 unit instead of a key meaning
  int32_t wheel1 = 0, wheel2 = 0;    // scroll: vertical, horizontal amounts in pixels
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
  // input system cannot be reached.
  virtual std::shared_ptr<EventSource> createEventSource() = 0;
  // Posts one event as if it came from the hardware. Returns false when the
  // event could not be made (it is then skipped).
  virtual bool post(EventSource* src, const InputEvent& ev) = 0;
  // The pointer location with the origin at the BOTTOM-left of the main
  // display, y growing upwards.
  virtual Point mouseLocation() = 0;
};

}  // namespace lumaric
