#include "platform/gnome/gnome_input.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include <gio/gio.h>

#include "platform/gnome/gnome_pasteboard.h"
#include "platform/linux/key_names.h"
#include "platform/pasteboard.h"

namespace lumaric {
namespace {

struct Source : EventSource {};

int32_t buttonCode(MouseButton b) {
  switch (b) {
    case MouseButton::Left: return BTN_LEFT;
    case MouseButton::Right: return BTN_RIGHT;
    case MouseButton::Middle: return BTN_MIDDLE;
    default: return 0;
  }
}

// How long a pasted character may take to be read by the focused application.
constexpr auto kPasteWait = std::chrono::milliseconds(1000);
// After it was read, before the user's contents come back (the application
// may read more than one type).
constexpr auto kPasteSettle = std::chrono::milliseconds(60);
// Without the extension to ask, the time a press waits after a motion.
constexpr auto kSettleWithoutShell = std::chrono::milliseconds(50);

}  // namespace

xkb_rule_names sessionKeymapNames(std::string& layout, std::string& variant, std::string& options) {
  layout = "us";
  variant.clear();
  options.clear();
  GSettingsSchemaSource* src = g_settings_schema_source_get_default();
  GSettingsSchema* schema = src ? g_settings_schema_source_lookup(src, "org.gnome.desktop.input-sources", TRUE) : nullptr;
  if (schema) {
    GSettings* s = g_settings_new_full(schema, nullptr, nullptr);
    GVariant* sources = g_settings_get_value(s, "sources");
    for (size_t i = 0; i < g_variant_n_children(sources); ++i) {
      const char *type = nullptr, *id = nullptr;
      g_variant_get_child(sources, i, "(&s&s)", &type, &id);
      if (std::string(type) != "xkb") continue;
      std::string name = id;
      auto plus = name.find('+');
      layout = name.substr(0, plus);
      if (plus != std::string::npos) variant = name.substr(plus + 1);
      break;
    }
    g_variant_unref(sources);
    gchar** opts = g_settings_get_strv(s, "xkb-options");
    for (gchar** o = opts; o && *o; ++o) options += (options.empty() ? "" : ",") + std::string(*o);
    g_strfreev(opts);
    g_object_unref(s);
    g_settings_schema_unref(schema);
  }
  return xkb_rule_names{"evdev", "pc105", layout.c_str(), variant.c_str(), options.c_str()};
}

std::optional<Point> GnomeInput::mouseLocation() {
  auto fromShell = [this] { return shell_.pointer(); };
  if (auto p = cursor_.position(fromShell)) return p;
  return fromShell();
}

GnomeInput::~GnomeInput() {
  std::lock_guard g(mu_);
  for (xkb_keycode_t k : std::set<xkb_keycode_t>(keysDown_)) key(k, false);
  for (int32_t b : buttonsDown_) session_.button(b, false);
}

std::shared_ptr<EventSource> GnomeInput::createEventSource() {
  // The session is made with the first event: one-shot answers should not
  // make GNOME show its sharing indicator.
  if (!session_.offered()) return nullptr;
  return std::make_shared<Source>();
}

bool GnomeInput::ready() {
  if (!keymapTried_) {
    keymapTried_ = true;
    std::string layout, variant, options;
    xkb_rule_names names = sessionKeymapNames(layout, variant, options);
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* km = ctx ? xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (km) {
      keys_ = std::make_unique<KeymapIndex>(km);
      xkb_keymap_unref(km);
    }
    if (ctx) xkb_context_unref(ctx);
  }
  return keys_ && session_.open();
}

void GnomeInput::key(xkb_keycode_t kc, bool down) {
  session_.key(kc - 8, down);  // evdev codes are XKB's less 8
  if (down)
    keysDown_.insert(kc);
  else
    keysDown_.erase(kc);
}

bool GnomeInput::postPointer(const PointerEvent& ev) {
  int32_t code = buttonCode(ev.button);
  if (ev.phase != PointerPhase::Move && !code) return false;
  if (!session_.motion(ev.location)) return false;
  // A button right after the pointer moved: mutter must have found the
  // surface under the pointer first (on a busy desktop the motion and the
  // press are handled in one update, and the press goes to where the pointer
  // was).
  if (!lastAt_ || *lastAt_ != ev.location) unsettled_ = true;
  lastAt_ = ev.location;
  if (ev.phase != PointerPhase::Move && unsettled_) {
    unsettled_ = false;
    if (!shell_.syncPointer(ev.location)) std::this_thread::sleep_for(kSettleWithoutShell);
  }
  auto button = [&](bool down) {
    session_.button(code, down);
    if (down)
      buttonsDown_.insert(code);
    else
      buttonsDown_.erase(code);
  };
  if (ev.phase == PointerPhase::Press) {
    int64_t pairs = clicks_.press(ev.button, int32_t(std::lround(ev.location.x)), int32_t(std::lround(ev.location.y)),
                                  ev.clickCount, std::chrono::steady_clock::now());
    for (int64_t i = 0; i < pairs; ++i) button(true), button(false);
    button(true);
  } else if (ev.phase == PointerPhase::Release) {
    clicks_.release(ev.button, std::chrono::steady_clock::now());
    button(false);
  }
  return true;
}

bool GnomeInput::postScroll(const ScrollEvent& ev) {
  if (!session_.motion(ev.location)) return false;
  if (!lastAt_ || *lastAt_ != ev.location) unsettled_ = true;
  lastAt_ = ev.location;
  WheelAccumulator::Steps s = wheel_.add(ev.dy, ev.dx);
  // mutter's axes grow down and right; the steps are positive up and left.
  bool ok = true;
  if (s.vertical) ok = session_.axisSteps(0, -s.vertical) && ok;
  if (s.horizontal) ok = session_.axisSteps(1, -s.horizontal) && ok;
  return ok;
}

bool GnomeInput::pasteChar(char32_t c) {
  std::string text;
  // UTF-8 of one scalar.
  if (c < 0x80) {
    text += char(c);
  } else if (c < 0x800) {
    text += char(0xc0 | (c >> 6)), text += char(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    text += char(0xe0 | (c >> 12)), text += char(0x80 | ((c >> 6) & 0x3f)), text += char(0x80 | (c & 0x3f));
  } else {
    text += char(0xf0 | (c >> 18)), text += char(0x80 | ((c >> 12) & 0x3f)), text += char(0x80 | ((c >> 6) & 0x3f)),
        text += char(0x80 | (c & 0x3f));
  }
  auto ctrl = keys_->modifierKey(ModifierKey::Control);
  auto v = keys_->find(XKB_KEY_v);
  if (!ctrl || !v) return false;
  auto saved = pasteboard_.items();
  pasteboard_.guardRestore(saved);
  pasteboard_.clearContents();
  if (!pasteboard_.writeItems({PasteboardItem{{{pbtype::kString, text}, {pbtype::kTransient, ""}}}})) return false;
  key(*ctrl, true);
  key(v->keycode, true);
  key(v->keycode, false);
  key(*ctrl, false);
  auto deadline = std::chrono::steady_clock::now() + kPasteWait;
  while (session_.transfers() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(kPasteSettle);
  if (saved) {
    pasteboard_.clearContents();
    pasteboard_.writeItems(*saved);
  }
  pasteboard_.guardRestore(std::nullopt);
  return true;
}

bool GnomeInput::postKey(const KeyEvent& ev) {
  const bool down = ev.phase == KeyPhase::Press;
  xkb_keysym_t sym = 0;
  const char32_t* ch = std::get_if<char32_t>(&ev.key);
  if (ch) {
    sym = keysymForChar(*ch);
  } else if (auto s = usKeysymForCode(std::get<std::string>(ev.key))) {
    sym = *s;
  }
  if (!sym) return false;
  auto stroke = keys_->find(sym);
  if (!stroke) {
    // Not on the layout: a character is pasted once, with its press.
    if (!ch) return false;
    return down ? pasteChar(*ch) : true;
  }
  const std::vector<xkb_keycode_t> held = modifierKeysFor(*keys_, ev.modifiers, *stroke);
  for (xkb_keycode_t kc : held) key(kc, true);
  key(stroke->keycode, down);
  for (auto it = held.rbegin(); it != held.rend(); ++it) key(*it, false);
  return true;
}

bool GnomeInput::post(EventSource* src, const InputEvent& ev) {
  std::lock_guard g(mu_);
  if (!src || !ready()) return false;
  if (auto* k = std::get_if<KeyEvent>(&ev)) return postKey(*k);
  if (auto* s = std::get_if<ScrollEvent>(&ev)) return postScroll(*s);
  return postPointer(std::get<PointerEvent>(ev));
}

}  // namespace lumaric
