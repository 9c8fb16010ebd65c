#pragma once
// The end of a streaming session, however it comes (end of input, the
// termination signal, the capture stopping, a failed start): keys and
// buttons still pressed are released, a pasteboard restore still waiting runs
// and the pasteboard is persisted, then the process ends.
#include <atomic>
#include <memory>
#include <string>

#include "helper.h"
#include "input/text_injector.h"

namespace lumaric {

class SessionEnd {
 public:
  explicit SessionEnd(Helper& h, std::shared_ptr<TextInjector> text) : h_(h), text_(std::move(text)) {}

  // The end steps, once (later calls do nothing). On the main thread; called
  // from the main queue.
  void cleanUp();

  // Ends the session: the first reason to end decides both the line on
  // standard error (`line`, none when empty) and the status; a later call
  // waits for the first to end the process. Runs cleanUp on the main queue
  // (directly when already there, else waiting for it). Any thread.
  [[noreturn]] void exit(int status, const std::string& line = {});

  // Turns SIGTERM into an orderly end on the main queue: the end steps, then
  // `afterCleanUp` (a window session puts its fitted window back there), then
  // status 0. With `keepDefault` (display and pattern sessions) the process
  // is instead ended by the signal's default action once the end steps ran,
  // so its exit status still says it was terminated.
  void handleTermination(std::function<void()> afterCleanUp, bool keepDefault);

 private:
  Helper& h_;
  std::shared_ptr<TextInjector> text_;
  bool done_ = false;  // main queue only
  std::atomic<bool> ending_{false};
};

}  // namespace lumaric
