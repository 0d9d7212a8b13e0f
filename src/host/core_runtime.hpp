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

  // Stops the core thread and the pool and waits for both. Idempotent.
  void stop();

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  boost::asio::thread_pool pool_{2};
  std::thread thread_;
};

}  // namespace corvo::host
