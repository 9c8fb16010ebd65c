#pragma once
// The "@front" report of window and display sessions: which application is
// in front (in a window session the streamed one while it runs), written
// whenever that changes.
#include <cstdint>
#include <optional>
#include <string>

#include "helper.h"

namespace lumaric {

// {"bundle":"ID","name":"NAME"}, in that order, "" for what is unknown.
// Double quotes are left out of the name; everything else is escaped as JSON
// needs, so the payload is valid JSON for any name.
std::string frontPayload(const std::optional<RunningApp>& app);

// One check of the report: the application `pid` names while it runs, else
// the frontmost one; the line to write when its payload differs from the last.
class FrontReport {
 public:
  explicit FrontReport(std::optional<int32_t> pid) : pid_(pid) {}
  std::optional<std::string> check(Workspace& ws);

 private:
  std::optional<int32_t> pid_;
  std::string last_;
};

// Checks now and then every second on the global queue for the rest of the
// run, writing each changed line with `err`. Returns at once.
void reportFront(Helper& h, std::optional<int32_t> pid);

}  // namespace lumaric
