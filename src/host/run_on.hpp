// Runs blocking work on another executor (the worker pool) and resumes the awaiting coroutine
// on its own executor with the result, or with the exception the work threw.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>
#include <utility>

namespace corvo::host {

template <typename Executor, typename Fn>
auto runOn(Executor ex, Fn fn) -> boost::asio::awaitable<std::invoke_result_t<Fn>> {
  using R = std::invoke_result_t<Fn>;
  co_return co_await boost::asio::co_spawn(
      ex, [f = std::move(fn)]() mutable -> boost::asio::awaitable<R> { co_return f(); },
      boost::asio::use_awaitable);
}

}  // namespace corvo::host
