#include "input/held_input.h"

#include <utility>

namespace lumaric {

namespace {
bool isPress(const InputEvent& ev) {
  if (auto* k = std::get_if<KeyEvent>(&ev)) return k->phase == KeyPhase::Press;
  if (auto* p = std::get_if<PointerEvent>(&ev)) return p->phase == PointerPhase::Press;
  return false;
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
  if (closed_ && isPress(ev)) return false;
  if (!input.post(src, ev)) return false;
  if (auto* k = std::get_if<KeyEvent>(&ev)) {
    const bool down = k->phase == KeyPhase::Press;
    if (auto* c = std::get_if<char32_t>(&k->key)) {
      if (down)
        characters_.insert(*c);
      else
        characters_.erase(*c);
    } else {
      const std::string& code = std::get<std::string>(k->key);
      if (down)
        keys_.insert(code);
      else
        keys_.erase(code);
    }
  } else if (auto* p = std::get_if<PointerEvent>(&ev)) {
    if (p->phase == PointerPhase::Press)
      buttons_[p->button] = p->location;
    else if (p->phase == PointerPhase::Release)
      buttons_.erase(p->button);
  }
  return true;
}

size_t HeldInput::releaseAll(Input& input, EventSource* src) {
  std::lock_guard g(mu_);
  closed_ = true;
  std::optional<Point> here;
  if (!buttons_.empty()) here = input.mouseLocation();
  auto keys = std::exchange(keys_, {});
  auto characters = std::exchange(characters_, {});
  auto buttons = std::exchange(buttons_, {});
  size_t posted = 0;
  auto post = [&](const InputEvent& ev) { posted += input.post(src, ev); };
  for (const auto& k : keys) post(KeyEvent{.key = k, .phase = KeyPhase::Release});
  for (char32_t c : characters) post(KeyEvent{.key = c, .phase = KeyPhase::Release});
  for (const auto& [button, at] : buttons)
    post(PointerEvent{.button = button, .phase = PointerPhase::Release, .location = here.value_or(at)});
  return posted;
}

std::set<std::string> HeldInput::heldKeys() const {
  std::lock_guard g(mu_);
  return keys_;
}

std::set<MouseButton> HeldInput::heldButtons() const {
  std::lock_guard g(mu_);
  std::set<MouseButton> out;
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
