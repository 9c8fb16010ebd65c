#pragma once
// Queues of the helper: the main queue served by the main thread, a pool for
// the global concurrent queue, and serial queues (strands) on that pool.
#include <functional>
#include <future>
#include <memory>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

namespace lumaric {

class Dispatch {
 public:
  using Serial = boost::asio::strand<boost::asio::thread_pool::executor_type>;

  Dispatch();
  ~Dispatch();

  boost::asio::io_context& mainQueue() { return main_; }
  boost::asio::thread_pool& global() { return pool_; }
  // A new serial queue: its work runs one item at a time, in order.
  Serial serial() { return boost::asio::make_strand(pool_.get_executor()); }

  // Runs `fn` on the main queue and waits for it (must not be called on the main thread).
  void syncMain(std::function<void()> fn);

  // Serves the main queue on the calling thread, forever.
  [[noreturn]] void runMain();

 private:
  boost::asio::io_context main_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  boost::asio::thread_pool pool_;
};

}  // namespace lumaric
