#include "input/held_input.h"

#include <vector>

namespace lumaric {

namespace {
bool isPress(EventType t) {
  return t == EventType::KeyDown || t == EventType::LeftMouseDown || t == EventType::RightMouseDown ||
         t == EventType::OtherMouseDown;
}

EventType releaseOf(int button) {
  if (button == mousebutton::kRight) return EventType::RightMouseUp;
  if (button == mousebutton::kLeft) return EventType::LeftMouseUp;
  return EventType::OtherMouseUp;
}
}  // namespace

HeldInput& HeldInput::shared() {
  static HeldInput* instance = new HeldInput;  // never destroyed: posting threads may outlive static destructors
  return *instance;
}

bool HeldInput::post(Input& input, EventSource* src, const InputEvent& ev) {
  // The lock is held across the post so that a release at the end of the
  // session cannot slip between a press and its bookkeeping.
  std::lock_guard g(mu_);
  if (closed_ && isPress(ev.type)) return false;
  if (!input.post(src, ev)) return false;
  switch (ev.type) {
    case EventType::KeyDown:
      if (ev.character)
        characters_.insert(*ev.character);
      else
        keys_.insert(ev.key);
      break;
    case EventType::KeyUp:
      if (ev.character)
        characters_.erase(*ev.character);
      else
        keys_.erase(ev.key);
      break;
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown:
      buttons_[ev.button] = ev.location;
      break;
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp:
    case EventType::OtherMouseUp:
      buttons_.erase(ev.button);
      break;
    default:
      break;
  }
  return true;
}

size_t HeldInput::releaseAll(Input& input, EventSource* src) {
  std::lock_guard g(mu_);
  closed_ = true;
  std::vector<InputEvent> ups;
  for (const auto& k : keys_) {
    InputEvent ev;
    ev.type = EventType::KeyUp;
    ev.key = k;
    ups.push_back(ev);
  }
  for (char32_t c : characters_) {
    InputEvent ev;
    ev.type = EventType::KeyUp;
    ev.character = c;
    ups.push_back(ev);
  }
  std::optional<Point> here;
  if (!buttons_.empty()) here = input.mouseLocation();
  for (const auto& [button, at] : buttons_) {
    InputEvent ev;
    ev.type = releaseOf(button);
    ev.button = button;
    ev.location = here.value_or(at);
    ups.push_back(ev);
  }
  keys_.clear();
  characters_.clear();
  buttons_.clear();
  size_t posted = 0;
  for (const auto& ev : ups)
    if (input.post(src, ev)) ++posted;
  return posted;
}

std::set<std::string> HeldInput::heldKeys() const {
  std::lock_guard g(mu_);
  return keys_;
}

std::set<int> HeldInput::heldButtons() const {
  std::lock_guard g(mu_);
  std::set<int> out;
  for (const auto& [b, at] : buttons_) out.insert(b);
  return out;
}

void HeldInput::reset() {
  std::lock_guard g(mu_);
  keys_.clear();
  characters_.clear();
  buttons_.clear();
  closed_ = false;
}

}  // namespace lumaric
