#include "dispatch.h"

#include <algorithm>
#include <thread>

#include "output.h"

namespace lumaric {
namespace {
// Enough workers that a blocking reader and slow background work never starve
// the serial queues that share the pool.
unsigned poolSize() { return std::max(8u, std::thread::hardware_concurrency()); }
}  // namespace

Dispatch::Dispatch() : guard_(boost::asio::make_work_guard(main_)), pool_(poolSize()) {}

Dispatch::~Dispatch() {
  guard_.reset();
  pool_.stop();
  pool_.join();
}

void Dispatch::syncMain(std::function<void()> fn) {
  std::promise<void> done;
  boost::asio::post(main_, [&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

void Dispatch::runMain() {
  for (;;) {
    main_.run();
    main_.restart();
  }
}

}  // namespace lumaric
