#include "inspect/front_report.h"

#include <algorithm>
#include <chrono>

#include "frame_record.h"
#include "output.h"
#include "repeat_timer.h"

namespace lumaric {

std::string frontPayload(const std::optional<RunningApp>& app) {
  std::string name = app ? app->localizedName.value_or("") : "";
  name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
  nlohmann::ordered_json payload = {{"bundle", app ? app->bundleId.value_or("") : ""}, {"name", name}};
  std::string text;
  compactJson(payload, text);
  return text;
}

std::optional<std::string> FrontReport::check(Workspace& ws) {
  std::optional<RunningApp> app;
  if (pid_) app = ws.runningApplication(*pid_);
  if (!app) app = ws.frontmostApplication();
  std::string payload = frontPayload(app);
  if (payload == last_) return std::nullopt;
  last_ = payload;
  return eventLine("front", payload);
}

void reportFront(Helper& h, std::optional<int32_t> pid) {
  auto report = std::make_shared<FrontReport>(pid);
  Workspace& ws = h.os.workspace;
  // Firings never overlap, so the report's state needs no lock.
  h.state.keepTimers.push_back(RepeatTimer::start(
      h.queues().global().get_executor(), RepeatTimer::Clock::duration::zero(), std::chrono::seconds(1), [report, &ws] {
        if (auto line = report->check(ws)) err(*line);
        return true;
      }));
}

}  // namespace lumaric
