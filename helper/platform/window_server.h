#pragma once
// The window server's list of windows, loosely typed as the platform gives it.
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace lumaric {

// Query options, combinable, with the window server's own values.
namespace windowlist {
inline constexpr uint32_t kAll = 0;
inline constexpr uint32_t kOnScreenOnly = 1;
inline constexpr uint32_t kIncludingWindow = 8;  // just the window named by `relativeTo`
inline constexpr uint32_t kExcludeDesktopElements = 16;
}  // namespace windowlist

// Member names of one window-list entry. Any member may be missing or hold a
// value of another type; readers check each one.
namespace winkey {
inline constexpr const char* kNumber = "number";         // integer window number
inline constexpr const char* kLayer = "layer";           // integer, 0 = ordinary windows
inline constexpr const char* kBounds = "bounds";         // {"X","Y","Width","Height"} numbers, global points
inline constexpr const char* kOwnerName = "ownerName";   // string, the owning application's name
inline constexpr const char* kOwnerPid = "ownerPid";     // integer process id
inline constexpr const char* kName = "name";             // string, the window title
inline constexpr const char* kOnScreen = "onScreen";     // boolean
}  // namespace winkey

class WindowServer {
 public:
  virtual ~WindowServer() = default;

  // The window list, ordered front to back. `options` are windowlist flags;
  // `relativeTo` is the window for kIncludingWindow (0 otherwise). Returns the
  // raw list, normally an array of objects with winkey members; nothing when
  // the window server cannot be asked. Callers must not assume the shape.
  virtual std::optional<nlohmann::json> windowList(uint32_t options, uint32_t relativeTo) = 0;
};

}  // namespace lumaric
