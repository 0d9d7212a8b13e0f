// Runs a coroutine to completion on an executor and hands back its result (or exception) to a
// plain test body.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <stdexcept>

namespace corvo::testing {

template <typename T, typename Executor>
T runSync(Executor ex, boost::asio::awaitable<T> work,
          std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto future = boost::asio::co_spawn(ex, std::move(work), boost::asio::use_future);
  if (future.wait_for(limit) != std::future_status::ready) {
    throw std::runtime_error("coroutine did not finish in time");
  }
  return future.get();
}

}  // namespace corvo::testing
