#include "stream/session_end.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <boost/asio/signal_set.hpp>

#include "input/held_input.h"
#include "output.h"

namespace lumaric {

void SessionEnd::cleanUp() {
  if (done_) return;
  done_ = true;
  HeldInput::shared().releaseAll(h_.os.input, h_.state.src.get());
  if (text_) text_->finish();
}

void SessionEnd::exit(int status, const std::string& line) {
  if (ending_.exchange(true)) {
    // Another reason came first and is ending the process.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (!line.empty()) err(line);
  auto& main = h_.queues().mainQueue();
  if (main.get_executor().running_in_this_thread())
    cleanUp();
  else
    h_.queues().syncMain([this] { cleanUp(); });
  exitProcess(status);
}

void SessionEnd::handleTermination(std::function<void()> afterCleanUp, bool keepDefault) {
  auto signals = std::make_shared<boost::asio::signal_set>(h_.queues().mainQueue(), SIGTERM);
  signals->async_wait(
      [this, afterCleanUp = std::move(afterCleanUp), keepDefault](const boost::system::error_code& ec, int) {
        if (ec) return;
        // Another end under way (it may be waiting for this queue) decides.
        if (ending_.exchange(true)) return;
        cleanUp();
        if (afterCleanUp) afterCleanUp();
        if (keepDefault) {
          std::signal(SIGTERM, SIG_DFL);
          stopRecordWrites();
          std::fflush(stdout);
          std::fflush(stderr);
          std::raise(SIGTERM);
          exitProcess(128 + SIGTERM);  // not reached: the default action ends the process
        }
        exitProcess(0);
      });
  h_.state.termSource = signals;
}

}  // namespace lumaric
