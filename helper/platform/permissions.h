#pragma once
// The two permissions the helper needs.

namespace lumaric {

class Permissions {
 public:
  virtual ~Permissions() = default;
  // Whether the screen can be captured now; never prompts.
  virtual bool screenCaptureAllowed() = 0;
  // Asks for screen capture where the system can ask; the answer may come later.
  virtual bool requestScreenCapture() = 0;
  // Whether this process may read and drive other applications' accessibility
  // trees, as far as the system decides: the permission, not whether this
  // backend can read trees (Capabilities::accessibility). With `prompt` the
  // system is asked to enable it (or to show where). Asks afresh on every call;
  // any thread; blocks for at most a few short system round trips.
  virtual bool accessibilityTrusted(bool prompt) = 0;
};

}  // namespace lumaric
