/*
 * Serves one accepted connection, plain or TLS, as a coroutine loop. run registers it so abortAll
 * can close it; serve does the TLS handshake when there is one, then reads each request under one
 * deadline, answers it through context_.api.handle, and either waits for the next request or
 * closes. A parse error above the socket level gets one error answer, then a shutdown and a
 * bounded drain of the input. A /ws upgrade moves the stream into a ReplySession, and handedOver_
 * then keeps abort away from the moved stream.
 */
#include "http_connection.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "reply_session.hpp"

namespace corvo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Returns the error code as a tuple element instead of throwing, so each read and write checks its
// own result.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t kHeaderLimit = 16 * 1024;

// Plain TCP has nothing to negotiate; for the TLS stream the non-template overload below is an
// exact match and wins over this template.
template <typename Stream>
asio::awaitable<bool> handshake(Stream&, std::chrono::milliseconds) {
  co_return true;
}

asio::awaitable<bool> handshake(beast::ssl_stream<beast::tcp_stream>& stream,
                                std::chrono::milliseconds timeout) {
  beast::get_lowest_layer(stream).expires_after(timeout);
  auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple);
  co_return !error;
}

// Half-closes the sending side so the client sees the end of the answer; errors are ignored
// because the socket is being given up.
asio::awaitable<void> finish(beast::tcp_stream& stream, std::chrono::milliseconds) {
  beast::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  co_return;
}

asio::awaitable<void> finish(beast::ssl_stream<beast::tcp_stream>& stream,
                             std::chrono::milliseconds timeout) {
  beast::get_lowest_layer(stream).expires_after(timeout);
  // The TLS close exchange gets its own deadline, and its result is discarded.
  co_await stream.async_shutdown(kTuple);
}

http::response<http::string_body> toResponse(HttpReply reply, unsigned version, bool keepAlive) {
  http::response<http::string_body> response{static_cast<http::status>(reply.status), version};
  response.set(http::field::server, "corvo-server");
  if (!reply.contentType.empty()) response.set(http::field::content_type, reply.contentType);
  response.set("X-Content-Type-Options", "nosniff");
  // These headers are set after the defaults, so one with the same name replaces them;
  // prepare_payload then sets Content-Length from the body.
  for (const auto& [name, value] : reply.headers) response.set(name, value);
  response.body() = std::move(reply.body);
  response.keep_alive(keepAlive);
  response.prepare_payload();
  return response;
}

}  // namespace

template <typename Stream>
HttpConnection<Stream>::HttpConnection(Stream&& stream, ServerContext& context)
    : stream_(std::move(stream)), context_(context) {}

template <typename Stream>
void HttpConnection<Stream>::abort() {
  // After the hand-over stream_ is a moved-from object, and the socket belongs to the
  // ReplySession.
  if (!handedOver_) beast::get_lowest_layer(stream_).close();
}

template <typename Stream>
asio::awaitable<void> HttpConnection<Stream>::run(std::shared_ptr<HttpConnection> self) {
  ConnectionRegistry& registry = self->context_.connections;
  // The registry keeps only a weak reference, so it does not extend the connection's life; the
  // entry goes once serve returns or throws.
  const std::uint64_t registration = registry.add(self);
  try {
    co_await self->serve();
  } catch (const std::exception& e) {
    spdlog::warn("connection ended: {}", e.what());
  }
  registry.remove(registration);
}

template <typename Stream>
asio::awaitable<void> HttpConnection<Stream>::drainInput() {
  // Closing with unread input makes the kernel send a reset, which can destroy the error
  // answer before the client reads it; so read (and drop) a bounded amount first — enough for
  // a client still sending a body a few times the limit, within a second.
  constexpr std::size_t kMaxDrain = 8 * 1024 * 1024;
  beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(1));
  std::array<char, 16 * 1024> scratch{};
  // Ends at the first error, which includes the one-second deadline and the peer's close, or after
  // 8 MiB.
  for (std::size_t drained = 0; drained < kMaxDrain;) {
    auto [error, n] =
        co_await beast::get_lowest_layer(stream_).async_read_some(asio::buffer(scratch), kTuple);
    if (error) break;
    drained += n;
  }
}

template <typename Stream>
asio::awaitable<void> HttpConnection<Stream>::serve() {
  const auto timeout = context_.options.requestTimeout;
  // A failed or timed-out TLS handshake ends the connection without an answer.
  if (!co_await handshake(stream_, timeout)) co_return;
  for (;;) {
    // A fresh parser per request, since a parser handles one message; buffer_ lives on, so bytes
    // read past one request start the next.
    http::request_parser<http::string_body> parser;
    parser.body_limit(context_.options.bodyLimit);
    parser.header_limit(kHeaderLimit);
    // One deadline for the whole request, headers and body: a client that dribbles bytes or
    // idles between requests is cut off when it runs out.
    beast::get_lowest_layer(stream_).expires_after(timeout);
    auto [readError, bytes] = co_await http::async_read(stream_, buffer_, parser, kTuple);
    if (readError) {
      // Quiet ends: the client closed, the deadline passed, abort() closed the socket, or the
      // server is stopping.
      if (readError == http::error::end_of_stream || readError == beast::error::timeout ||
          readError == asio::error::operation_aborted || context_.stopping) {
        break;
      }
      // Only errors in Beast's HTTP category are parse problems worth answering.
      if (readError.category() != http::make_error_code(http::error::body_limit).category()) {
        break;  // the socket failed: nobody to answer
      }
      const bool tooLarge = readError == http::error::body_limit;
      // A body over bodyLimit gives 413, a header over 16 KiB gives 431, any other parse error
      // 400; the version is fixed at 11 because no request was parsed.
      const unsigned status = tooLarge ? 413 : readError == http::error::header_limit ? 431 : 400;
      auto response =
          toResponse(httpError(status, tooLarge ? "请求体过大" : "请求格式错误"), 11, false);
      beast::get_lowest_layer(stream_).expires_after(timeout);
      co_await http::async_write(stream_, response, kTuple);
      co_await finish(stream_, timeout);
      co_await drainInput();
      co_return;
    }
    http::request<http::string_body> request = parser.release();

    if (beast::websocket::is_upgrade(request)) {
      if (request.target() == "/ws" && !context_.stopping) {
        // Set before the move so an abort during the session does not touch stream_; the request
        // deadline is cleared before the stream moves on.
        handedOver_ = true;
        beast::get_lowest_layer(stream_).expires_never();
        auto session = std::make_shared<ReplySession<Stream>>(std::move(stream_), context_);
        co_await session->run(std::move(request));
        co_return;
      }
      // Other upgrade targets, and /ws while stopping, get 404 and the connection closes.
      auto response = toResponse(httpError(404, "接口不存在"), request.version(), false);
      co_await http::async_write(stream_, response, kTuple);
      break;
    }

    ApiOutcome outcome;
    const auto api = parseApiRequest(request, context_.scheme, context_.fallbackHost,
                                     context_.options.publicUrl);
    // A target that parseApiRequest cannot read is answered 400 without reaching the service.
    if (!api) {
      outcome.reply = httpError(400, "请求地址格式错误");
    } else {
      outcome = co_await context_.api.handle(*api);
    }
    // While stopping, the answer says the connection closes, so the client does not send another
    // request on it.
    const bool keepAlive = request.keep_alive() && !context_.stopping;
    auto response = toResponse(std::move(outcome.reply), request.version(), keepAlive);
    beast::get_lowest_layer(stream_).expires_after(timeout);
    auto [writeError, written] = co_await http::async_write(stream_, response, kTuple);
    // Work that follows the answer happens even when the client went away meanwhile: what it
    // produces (a reply) is stored for the next time the client looks.
    if (outcome.afterWrite) outcome.afterWrite();
    if (writeError || !keepAlive) break;
  }
  // abort() may already have closed the socket; then there is nothing left to shut down.
  if (beast::get_lowest_layer(stream_).socket().is_open()) co_await finish(stream_, timeout);
}

// Matches the extern declarations in the header, so these members are compiled here once for each
// stream type.
template class HttpConnection<beast::tcp_stream>;
template class HttpConnection<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace corvo::server
