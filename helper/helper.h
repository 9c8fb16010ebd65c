#pragma once
// The process-wide state of one run of the helper, created at start in this
// order and living until the process ends, and the context every subcommand gets.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dispatch.h"
#include "platform/platform.h"

namespace lumaric {

class PhoneFit;

struct ProcessState {
  std::vector<std::string> args;                  // element 0 the program, element 1 the subcommand
  uint32_t awakeAssertion = 0;                    // display-sleep assertion held, 0 for none
  std::vector<std::shared_ptr<void>> keepTimers;  // repeating timers kept alive
  std::shared_ptr<EventSource> src;               // source of every synthetic event
  std::mutex webAXMu;
  std::set<int32_t> webAXOn;  // processes whose web accessibility is on
  std::mutex enhancedMu;
  std::set<int32_t> enhancedOn;       // processes with the enhanced interface on
  std::shared_ptr<void> windowWatch;  // window geometry watch of a window stream
  std::shared_ptr<void> termSource;   // termination signal handler
  std::shared_ptr<PhoneFit> fitting;  // a window session's fitted-window memory (main queue only)
};

class Helper {
 private:
  // Declared before `state`, so destroyed after it: the timers and signal
  // sources kept there run on these queues.
  std::once_flag queuesOnce_;
  std::unique_ptr<Dispatch> queues_;

 public:
  Helper(Platform& os, std::vector<std::string> args);

  Platform& os;
  ProcessState state;

  // The queues, created on first use (one-shot subcommands need none).
  Dispatch& queues();

  const std::string& arg(size_t i) const;
  bool hasArg(size_t i) const { return i < state.args.size(); }
};

}  // namespace lumaric
