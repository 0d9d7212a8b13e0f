// The core thread (one io_context where every store operation runs as a coroutine) and the
// small worker pool for blocking work such as file access.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <optional>
#include <thread>

namespace corvo::host {

class CoreRuntime {
 public:
  CoreRuntime();
  ~CoreRuntime();
  CoreRuntime(const CoreRuntime&) = delete;
  CoreRuntime& operator=(const CoreRuntime&) = delete;

  boost::asio::any_io_executor core() { return io_.get_executor(); }
  boost::asio::any_io_executor workers() { return pool_.get_executor(); }
  boost::asio::io_context& coreContext() { return io_; }

  // Stops the core thread and the pool, waits for both, then destroys every operation still
  // queued in either (suspended coroutines included). Idempotent. Call it before destroying
  // the stores those coroutines refer to.
  void stop();

 private:
  // The contexts are torn down in a fixed order by hand: a coroutine parked on the core may
  // hold a strand of the pool, and a strand must not outlive the pool that made it.
  struct CoreContext : boost::asio::io_context {
    using boost::asio::io_context::shutdown;
  };
  struct WorkerPool : boost::asio::thread_pool {
    WorkerPool() : boost::asio::thread_pool(2) {}
    using boost::asio::thread_pool::shutdown;
  };

  CoreContext io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  WorkerPool pool_;
  std::thread thread_;
};

}  // namespace corvo::host
