#pragma once
// A simulated desktop for deterministic tests, built from a world file (JSON,
// see docs/sim-world.md) or in code. It records everything posted or changed
// as JSON lines with a monotonic time in milliseconds.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/geometry.h"
#include "platform/platform.h"
#include "platform/window_server.h"

namespace lumaric::sim {

// Thrown with "FILE: what is wrong" when a world cannot be loaded.
struct WorldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SimMode {
  uint64_t id = 0;
  double width = 0, height = 0;
  int64_t pixelWidth = 0, pixelHeight = 0;
  bool usable = true;
};

struct SimDisplay {
  uint32_t id = 0;
  Rect bounds;
  bool main = false;
  std::vector<SimMode> modes;
  std::optional<uint64_t> currentMode;  // id of a mode; none = unreadable
  uint32_t color = 0x202020;            // RGB the capture shows where no window is
};

struct SimWindow {
  nlohmann::json entry;  // the window-list entry exactly as given (any types)
  std::optional<uint32_t> number() const;
  std::optional<Rect> bounds() const;
  bool onScreen() const;
  // The entry as the window server's typed record: members of the wrong type are left out.
  WindowInfo info() const;
  uint32_t color = 0x808080;  // RGB the capture shows for the window
  // Size hints the window's application insists on (not part of the entry):
  // a resize to a size outside them ends at the nearest size within.
  std::optional<Size> minSize{}, maxSize{};
  Size bounded(Size asked) const;
  // Moves and/or resizes the entry's bounds (a resize bounded by the hints).
  void setFrame(std::optional<Point> origin, std::optional<Size> size);
};

struct SimApp {
  int32_t pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  bool frontmost = false;
  bool terminal = false;
  int64_t started = 0;  // what the system reads as its start time
};

class SimWorld {
 public:
  SimWorld() = default;
  SimWorld(SimWorld&& o) noexcept;
  SimWorld& operator=(SimWorld&& o) noexcept;
  ~SimWorld();
  // Loads a world file; throws WorldError naming the file and the fault.
  static SimWorld load(const std::string& path);
  // Builds a world from JSON; `origin` names the source in errors.
  static SimWorld fromJson(const nlohmann::json& world, const std::string& origin);

  // Everything below is guarded by `mu`; hold it while reading or changing.
  mutable std::recursive_mutex mu;
  std::vector<SimDisplay> displays;
  std::vector<SimWindow> windows;                     // front to back
  std::vector<SimApp> apps;                           // list order
  nlohmann::json axTrees = nlohmann::json::object();  // pid (string) -> element tree
  // The desktop's keyboard focus, {"pid": n, "id": "ELEMENT"} or null for
  // none; absent when the backend cannot tell it (no system-wide element).
  std::optional<nlohmann::json> systemFocus;
  nlohmann::json pasteboard = nlohmann::json::array();  // items: [[type, data], ...]
  nlohmann::json permissions = {{"screen", true}, {"ax", true}};
  std::optional<bool> locked = false;                // none: no session information
  std::optional<nlohmann::json> session;             // session information given verbatim (overrides `locked`)
  std::optional<nlohmann::json> windowListOverride;  // the raw window list, any shape
  nlohmann::json power = nlohmann::json::object();   // {"assertionFails": bool}
  Point pointer;                                     // global points, top-left origin
  int32_t parentPid = 1000;
  uint64_t damage = 0;  // bumped by every change a capture would see
  std::string home = "/tmp";
  // What the simulated backend can do; everything unless the world says otherwise.
  Capabilities caps{true, true, true, true, true, true, true, true};

  // Virtual clock: sleeps advance it, nothing waits for real.
  int64_t nowMs() const;
  void advanceMs(int64_t ms);

  // Appends {"t": now, "what": what, ...fields} to the log (and the log file).
  void record(const std::string& what, nlohmann::json fields);
  std::vector<nlohmann::json> log() const;
  bool setLogFile(const std::string& path);  // appends, one JSON line each, flushed
  // Whether every timeline step has been applied.
  bool timelineDone() const;
  // Applies the members of a world (or timeline step) object; throws WorldError.
  void applyChanges(const nlohmann::json& changes, const std::string& origin);

  // Called before each sleep returns, so tests can change the world over time.
  std::function<void(SimWorld&)> onSleep;

 private:
  int64_t clockMs_ = 0;
  std::vector<nlohmann::json> timeline_;
  size_t nextStep_ = 0;
  std::string origin_;
  std::vector<nlohmann::json> log_;
  FILE* logFile_ = nullptr;
};

}  // namespace lumaric::sim
