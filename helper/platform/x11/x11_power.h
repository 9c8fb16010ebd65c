#pragma once
// User activity, display-sleep prevention and the screen lock state.
#include <atomic>
#include <mutex>

#include "platform/power.h"
#include "platform/x11/x11_connection.h"

namespace lumaric {

class X11Power : public Power {
 public:
  explicit X11Power(X11Connection& x) : x_(x) {}
  void declareUserActivity(const std::string& name) override;
  uint32_t preventDisplaySleep(const std::string& name) override;
  std::optional<nlohmann::json> sessionInfo() override;

 private:
  X11Connection& x_;
  std::mutex mu_;
  uint32_t suspendId_ = 0;  // the one suspension, shared by every caller
};

}  // namespace lumaric
