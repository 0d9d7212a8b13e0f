// Runs blocking work on another executor (the worker pool) and resumes the awaiting coroutine
// on its own executor with the result, or with the exception the work threw.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>
#include <utility>

namespace corvo::host {

// Deliberately not a coroutine itself: the work is moved into the function object that
// co_spawn keeps alive before anything suspends, so a lambda temporary written inside a
// co_await expression never has to outlive that expression (GCC 12 mishandles that).
template <typename Executor, typename Fn>
boost::asio::awaitable<std::invoke_result_t<Fn>> runOn(Executor ex, Fn fn) {
  using R = std::invoke_result_t<Fn>;
  return boost::asio::co_spawn(
      ex, [f = std::move(fn)]() mutable -> boost::asio::awaitable<R> { co_return f(); },
      boost::asio::use_awaitable);
}

}  // namespace corvo::host
