#pragma once
// Synthetic pointer and keyboard events, and the pointer location.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "geometry.h"

namespace lumaric {

// A modifier key held during an event. Shortcut is the modifier of the
// desktop's shortcuts, the one of copy and paste (Control on Linux desktops);
// it is kept apart from Control so that a backend whose desktop has a key of
// its own for shortcuts can press that one. Super is the logo key (the
// desktop's own shortcuts: the launcher, window tiling).
enum class Modifier : uint8_t { Shift, Control, Alt, Shortcut, Super };

// A set of modifiers.
class Modifiers {
 public:
  constexpr Modifiers() = default;
  constexpr Modifiers(std::initializer_list<Modifier> ms) {
    for (Modifier m : ms) add(m);
  }
  constexpr Modifiers& add(Modifier m) {
    bits_ |= bit(m);
    return *this;
  }
  constexpr bool has(Modifier m) const { return bits_ & bit(m); }
  constexpr bool empty() const { return bits_ == 0; }
  bool operator==(const Modifiers&) const = default;

 private:
  static constexpr uint8_t bit(Modifier m) { return uint8_t(1u << uint8_t(m)); }
  uint8_t bits_ = 0;
};

enum class MouseButton : uint8_t { None, Left, Right, Middle };

enum class PointerPhase : uint8_t {
  Move,     // the pointer moves with no button held
  Press,    // the button goes down
  Release,  // the button comes up
  Drag,     // the pointer moves with the button held
};

struct PointerEvent {
  MouseButton button = MouseButton::None;  // None only with Move
  PointerPhase phase = PointerPhase::Move;
  Point location{};        // global points (top-left origin of the main display, y down)
  int64_t clickCount = 1;  // presses and releases: 2 for the second click of a double click
  Modifiers modifiers{};
};

enum class KeyPhase : uint8_t { Press, Release };

struct KeyEvent {
  // The physical key, named by its W3C UI Events `code` value ("KeyA",
  // "Digit1", "Enter", "ArrowLeft", "NumpadEnter", "IntlBackslash"); backends
  // deliver what that key means on a US keyboard ("KeyZ" gives z under any
  // layout), found in the keyboard layout now in use. Or the character (a
  // Unicode scalar) to type instead of a key.
  std::variant<std::string, char32_t> key{};
  KeyPhase phase = KeyPhase::Press;
  Modifiers modifiers{};
};

struct ScrollEvent {
  Point location{};  // global points, as for PointerEvent
  // Pixels, positive up and left.
  int32_t dy = 0, dx = 0;
};

using InputEvent = std::variant<PointerEvent, KeyEvent, ScrollEvent>;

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
  // pointer or the keyboard focus: a pointer or scroll event moves the
  // pointer to its location (mouseLocation reads it back), a key event
  // reaches the focused window. The event's modifiers are pressed around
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
