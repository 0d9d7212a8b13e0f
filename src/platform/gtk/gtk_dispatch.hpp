// Hands work to the GTK main thread, which alone touches the window and the web view. The
// core thread never shares those objects: it posts a task here, and a task that must report
// back posts its result to the core thread the same way.
#pragma once

#include <glib.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <type_traits>
#include <utility>

namespace corvo::platform {

// Runs `fn` on the GTK main thread: at once when called there, otherwise from an idle source
// of the default main context. Tasks handed over from one thread run in the order given.
// A task still queued when the main loop has ended is never run.
template <typename Fn>
void invokeOnGtk(Fn fn) {
  auto box = std::make_unique<Fn>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      box.release(), [](gpointer data) { std::default_delete<Fn>{}(static_cast<Fn*>(data)); });
}

// For a coroutine on the core thread: runs `fn` on the GTK thread and resumes with its result
// on the coroutine's own executor, without blocking either thread.
template <typename Fn>
auto onGtk(Fn fn) -> boost::asio::awaitable<std::invoke_result_t<Fn>> {
  using Result = std::invoke_result_t<Fn>;
  namespace asio = boost::asio;
  asio::any_io_executor resumeOn = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Result)>(
      [resumeOn, fn = std::move(fn)](auto handler) mutable {
        invokeOnGtk([resumeOn, fn = std::move(fn), handler = std::move(handler)]() mutable {
          asio::post(resumeOn, [handler = std::move(handler), result = fn()]() mutable {
            std::move(handler)(std::move(result));
          });
        });
      },
      asio::use_awaitable);
}

}  // namespace corvo::platform
