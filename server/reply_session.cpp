#include "reply_session.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "utf8_text.hpp"
#include "wall_clock.hpp"

namespace corvo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// A slow reader may fall this far behind before it is dropped; the stored reply stays whole.
constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxTokenFrame = 4096;

}  // namespace

template <typename Stream>
ReplySession<Stream>::ReplySession(Stream&& stream, ServerContext& context)
    : ws_(std::move(stream)), context_(context), wake_(ws_.get_executor()) {}

template <typename Stream>
asio::awaitable<void> ReplySession<Stream>::run(
    beast::http::request<beast::http::string_body> upgrade) {
  auto self = this->shared_from_this();
  const std::uint64_t registration = context_.streams.add(self);
  // The handshake and the token share one deadline: a client that opens the stream and never
  // names itself is dropped when it runs out.
  beast::get_lowest_layer(ws_).expires_after(context_.options.wsTokenTimeout);
  ws_.read_message_max(kMaxTokenFrame);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(beast::http::field::server, "corvo-server"); }));
  auto [acceptError] = co_await ws_.async_accept(upgrade, kTuple);
  if (acceptError) {
    context_.streams.remove(registration);
    co_return;
  }
  beast::flat_buffer buffer;
  auto [readError, bytes] = co_await ws_.async_read(buffer, kTuple);
  if (readError) {
    context_.streams.remove(registration);
    co_return;
  }
  const std::string token(trimSpace(beast::buffers_to_string(buffer.data())));
  const SessionLookup session = context_.accounts.findSession(token, nowMillis());
  if (!ws_.got_text() || session.state != SessionState::kValid || context_.stopping) {
    // Still under the token deadline: a client that never answers the close is cut off.
    co_await ws_.async_close(
        websocket::close_reason(websocket::close_code::policy_error, "invalid token"), kTuple);
    context_.streams.remove(registration);
    co_return;
  }
  // From here the WebSocket's own timeouts (below) take over from the stream's deadline.
  beast::get_lowest_layer(ws_).expires_never();
  const std::int64_t userId = session.member->id;
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(10);
  timeouts.idle_timeout = context_.options.wsIdleTimeout;
  timeouts.keep_alive_pings = true;  // an idle but healthy client answers the pings
  ws_.set_option(timeouts);
  open_ = true;
  context_.hub.add(userId, self);
  asio::co_spawn(ws_.get_executor(), writeLoop(self), asio::detached);

  // The client sends nothing after its token; whatever comes is read and dropped, which also
  // keeps pings, pongs and the closing handshake going.
  for (;;) {
    buffer.clear();
    auto [error, n] = co_await ws_.async_read(buffer, kTuple);
    if (error) break;
  }
  open_ = false;
  closing_ = true;
  wake_.cancel();
  context_.hub.remove(userId, this);
  context_.streams.remove(registration);
}

template <typename Stream>
asio::awaitable<void> ReplySession<Stream>::writeLoop(std::shared_ptr<ReplySession> self) {
  co_await self->writeFrames();
}

template <typename Stream>
asio::awaitable<void> ReplySession<Stream>::writeFrames() {
  ws_.text(true);
  while (open_) {
    if (queue_.empty()) {
      if (closing_) break;
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(kTuple);
      continue;
    }
    const std::shared_ptr<const std::string> frame = queue_.front();
    auto [error, n] = co_await ws_.async_write(asio::buffer(*frame), kTuple);
    queue_.pop_front();
    queuedBytes_ -= frame->size();
    if (error) {
      abort();
      co_return;
    }
  }
  if (closing_ && ws_.is_open()) {
    co_await ws_.async_close(websocket::close_code::going_away, kTuple);
  }
}

template <typename Stream>
void ReplySession<Stream>::push(std::shared_ptr<const std::string> frame) {
  if (!open_ || closing_) return;
  if (queuedBytes_ + frame->size() > kMaxQueuedBytes) {
    spdlog::warn("reply stream too slow, dropping it");
    abort();
    return;
  }
  queuedBytes_ += frame->size();
  queue_.push_back(std::move(frame));
  wake_.cancel();
}

template <typename Stream>
void ReplySession<Stream>::shutdown() {
  closing_ = true;
  wake_.cancel();
}

template <typename Stream>
void ReplySession<Stream>::abort() {
  open_ = false;
  closing_ = true;
  wake_.cancel();
  beast::get_lowest_layer(ws_).close();
}

template class ReplySession<beast::tcp_stream>;
template class ReplySession<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace corvo::server
