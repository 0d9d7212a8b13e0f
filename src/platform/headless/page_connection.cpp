#include "platform/headless/page_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace corvo::platform {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

void PageConnection::send(std::string text) {
  if (closing_) return;
  queue_.push_back(std::move(text));
  if (writing_) return;
  writing_ = true;
  asio::co_spawn(
      ws_.get_executor(), [self = shared_from_this()] { return self->writeQueued(); },
      asio::detached);
}

asio::awaitable<void> PageConnection::writeQueued() {
  while (!queue_.empty() && !closing_) {
    ws_.text(true);
    auto [ec, n] =
        co_await ws_.async_write(asio::buffer(queue_.front()), asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) {
      // The reader sees the same failure and ends the connection.
      queue_.clear();
      break;
    }
    queue_.pop_front();
  }
  if (closing_) queue_.clear();
  writing_ = false;
}

void PageConnection::close() {
  if (closing_) return;
  closing_ = true;
  // A write in flight still reads the front of the queue; it is dropped when that write ends.
  if (!writing_) queue_.clear();
  asio::co_spawn(
      ws_.get_executor(),
      [self = shared_from_this()]() -> asio::awaitable<void> {
        websocket::close_reason reason(websocket::close_code::going_away);
        reason.reason = "replaced by a newer page";
        co_await self->ws_.async_close(reason, asio::as_tuple(asio::use_awaitable));
      },
      asio::detached);
}

}  // namespace corvo::platform
