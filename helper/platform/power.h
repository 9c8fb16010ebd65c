#pragma once
// User activity, display sleep and the session's lock state.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lumaric {

class Power {
 public:
  virtual ~Power() = default;
  // Declares local user activity: wakes a sleeping display and restarts the
  // idle timer.
  virtual void declareUserActivity(const std::string& name) = 0;
  // Keeps the display from sleeping until the process ends. Returns the
  // assertion id, 0 when it could not be made.
  virtual uint32_t preventDisplaySleep(const std::string& name) = 0;
  // The login session's properties, loosely typed; "screenIsLocked" is a
  // boolean when the session knows it. Nothing when there is no session info.
  virtual std::optional<nlohmann::json> sessionInfo() = 0;
};

}  // namespace lumaric
