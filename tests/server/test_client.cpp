/*
 * Implements blocking loopback clients on Boost.Asio coroutines, using no background threads. Each
 * call spawns one coroutine on an io_context it owns and runs that context itself. httpRequest
 * builds a one-shot request, sends it through exchange over a plain or TLS stream, and bounds it
 * with runWithDeadline. On timeout, runWithDeadline closes the socket so the coroutine finishes
 * before its locals are destroyed. ReplyStreamClient keeps its own io_context and a read loop that
 * fills frames_; nothing advances unless runUntil is driven by waitFrames, waitClosed, the
 * constructor or the destructor.
 */
#include "test_client.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <stdexcept>

namespace corvo::server::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

// This completion token hands back the error code alongside the result instead of throwing, for
// reads and writes where a failure is an expected end.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// With verify_peer and only caFile loaded, any certificate that does not chain to that authority
// fails the handshake.
asio::ssl::context clientTls(const std::filesystem::path& caFile) {
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.load_verify_file(caFile.string());
  tls.set_verify_mode(asio::ssl::verify_peer);
  return tls;
}

template <typename Stream>
asio::awaitable<HttpResult> exchange(Stream& stream, http::request<http::string_body> request) {
  // A service may answer (413) and stop reading before a large body is all sent: the write
  // then fails, but the answer is still there to read, as a browser would.
  boost::system::error_code writeError;
  co_await http::async_write(stream, request,
                             asio::redirect_error(asio::use_awaitable, writeError));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A body over 64 MiB makes the read fail, so a huge answer surfaces as an exception thrown from
  // the coroutine.
  parser.body_limit(64 * 1024 * 1024);
  // A HEAD answer carries Content-Length but no body, so the parser is told not to wait for one.
  parser.skip(request.method() == http::verb::head);
  co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
  const auto& response = parser.get();
  HttpResult result;
  result.status = response.result_int();
  for (const auto& field : response) {
    std::string name(field.name_string());
    // Header names are lower-cased so lookups ignore the case the service used; a repeated header
    // keeps its last value.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    result.headers[name] = std::string(field.value());
  }
  result.body = response.body();
  co_return result;
}

// Runs `op` on `io` until it completes or the deadline passes; on timeout `abort` is called so
// that the pending operation ends before the locals it uses go away.
template <typename T, typename Abort>
T runWithDeadline(asio::io_context& io, asio::awaitable<T> op, milliseconds timeout, Abort abort) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  // The handler runs inside io.run_for or io.run below, so the captured locals are still alive
  // when it writes them.
  asio::co_spawn(io, std::move(op), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) result = std::move(value);
    done = true;
  });
  // Returns once the coroutine has finished and the context has no work left, or when the timeout
  // passes.
  io.run_for(timeout);
  if (!done) {
    // abort closes the socket so the pending operation completes with an error. run() then drains
    // it before the exception leaves and the caller's stream is destroyed.
    abort();
    io.restart();
    io.run();
    throw std::runtime_error("timed out");
  }
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

}  // namespace

Json HttpResult::json() const {
  // Parses without exceptions: invalid JSON, including an empty body, gives a null Json here
  // instead of throwing.
  Json value = Json::parse(body, nullptr, false);
  return value.is_discarded() ? Json() : value;
}

HttpResult httpRequest(const Endpoint& endpoint, http::verb method, const std::string& target,
                       const std::optional<std::string>& body, const std::string& token,
                       milliseconds timeout) {
  asio::io_context io;
  // Version 11 is HTTP/1.1. The Host header names localhost with the port, the same name TLS
  // verification checks.
  http::request<http::string_body> request{method, target, 11};
  request.set(http::field::host, "localhost:" + std::to_string(endpoint.port));
  request.set(http::field::accept, "application/json, text/plain, */*");
  if (body) {
    request.set(http::field::content_type, "application/json;charset=utf-8");
    request.body() = *body;
  }
  if (!token.empty()) request.set(http::field::authorization, "Bearer " + token);
  // Asks for the connection to be closed after the answer, so every request uses a fresh
  // connection.
  request.keep_alive(false);
  request.prepare_payload();
  // Always the loopback address; only the port comes from the endpoint.
  const tcp::endpoint address(asio::ip::make_address("127.0.0.1"), endpoint.port);

  if (!endpoint.caFile) {
    beast::tcp_stream stream(io);
    // The lambda captures stream and request by reference; runWithDeadline finishes or drains it
    // before they go out of scope.
    auto op = [&]() -> asio::awaitable<HttpResult> {
      co_await stream.async_connect(address, asio::use_awaitable);
      co_return co_await exchange(stream, std::move(request));
    };
    return runWithDeadline(io, op(), timeout, [&] { stream.close(); });
  }
  auto tls = clientTls(*endpoint.caFile);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  // SNI and host-name verification both use localhost, so the server certificate must name it as
  // well as chain to caFile.
  SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
  stream.set_verify_callback(asio::ssl::host_name_verification("localhost"));
  auto op = [&]() -> asio::awaitable<HttpResult> {
    co_await beast::get_lowest_layer(stream).async_connect(address, asio::use_awaitable);
    co_await stream.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
    co_return co_await exchange(stream, std::move(request));
  };
  return runWithDeadline(io, op(), timeout, [&] { beast::get_lowest_layer(stream).close(); });
}

RawExchange rawExchange(unsigned short port, const std::string& bytes, milliseconds timeout) {
  asio::io_context io;
  tcp::socket socket(io);
  RawExchange result;
  bool finished = false;
  auto op = [&]() -> asio::awaitable<bool> {
    co_await socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                  asio::use_awaitable);
    // The service may answer and close before taking everything: read what it said anyway.
    co_await asio::async_write(socket, asio::buffer(bytes), kTuple);
    for (;;) {
      char buf[4096];
      // Reads until the peer closes or any other error; bytes delivered along with the error are
      // still appended.
      auto [error, n] = co_await socket.async_read_some(asio::buffer(buf), kTuple);
      result.received.append(buf, n);
      if (error) break;
    }
    finished = true;
    co_return true;
  };
  try {
    runWithDeadline(io, op(), timeout, [&] { socket.close(); });
  } catch (const std::runtime_error&) {
    // A deadline passed: the service kept the connection open.
  }
  result.closed = finished;
  return result;
}

template <typename Ws>
asio::awaitable<void> ReplyStreamClient::readLoop(Ws& ws, std::optional<std::string> token,
                                                  tcp::endpoint address, std::string host) {
  // Connect, the TLS handshake when the stream is TLS, and the upgrade to /ws run in that order.
  // Any failure throws out of the coroutine, and its completion handler then marks the stream
  // closed.
  co_await beast::get_lowest_layer(ws).async_connect(address, asio::use_awaitable);
  if constexpr (std::is_same_v<Ws, TlsWs>) {
    co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
  }
  co_await ws.async_handshake(host, "/ws", asio::use_awaitable);
  if (token) {
    // The token goes as a text frame, the first message after the upgrade.
    ws.text(true);
    co_await ws.async_write(asio::buffer(*token), asio::use_awaitable);
  }
  for (;;) {
    beast::flat_buffer buffer;
    // Each frame is read into a fresh buffer and stored whole as one string; the first error ends
    // the loop.
    auto [error, n] = co_await ws.async_read(buffer, kTuple);
    if (error) {
      // The close frame may be followed by the service dropping the connection before our
      // answer to it arrives; the reason it gave still counts.
      if (ws.reason().code != websocket::close_code::none) closeCode_ = ws.reason().code;
      break;
    }
    frames_.push_back(beast::buffers_to_string(buffer.data()));
  }
}

ReplyStreamClient::ReplyStreamClient(const Endpoint& endpoint,
                                     const std::optional<std::string>& token) {
  const tcp::endpoint address(asio::ip::make_address("127.0.0.1"), endpoint.port);
  const std::string host = "localhost:" + std::to_string(endpoint.port);
  const auto start = [&](auto& ws) {
    // However the loop ends, by error or by exception, closed_ is set; the exception itself is
    // discarded.
    asio::co_spawn(io_, readLoop(ws, token, address, host), [this](std::exception_ptr) {
      closed_ = true;
      readerDone_ = true;
    });
  };
  // tls_ is emplaced before secure_ is built from it, and being declared earlier, it is destroyed
  // after it.
  if (endpoint.caFile) {
    tls_.emplace(clientTls(*endpoint.caFile));
    secure_ = std::make_unique<TlsWs>(io_, *tls_);
    SSL_set_tlsext_host_name(secure_->next_layer().native_handle(), "localhost");
    secure_->next_layer().set_verify_callback(asio::ssl::host_name_verification("localhost"));
    start(*secure_);
  } else {
    plain_ = std::make_unique<PlainWs>(io_);
    start(*plain_);
  }
  // Runs until the token is on its way: the handshake completes or the stream fails.
  runUntil([this] { return closed_ || (plain_ ? plain_->is_open() : secure_->is_open()); },
           std::chrono::seconds(10));
  // Let the token frame leave before the caller acts (e.g. posts a send).
  runUntil([] { return false; }, milliseconds(50));
}

// Closing the socket makes the pending read fail. io_ then runs for up to 5 seconds so the
// coroutine can finish before io_ and the streams are destroyed.
ReplyStreamClient::~ReplyStreamClient() {
  drop();
  io_.restart();
  io_.run_for(std::chrono::seconds(5));
}

template <typename Pred>
bool ReplyStreamClient::runUntil(Pred pred, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A context that ran out of work stays stopped until restarted, so later waits could not run
    // handlers without this.
    if (io_.stopped()) io_.restart();
    // Runs at most one handler per pass, so pred is rechecked after each handler.
    io_.run_one_until(deadline);
  }
  return true;
}

bool ReplyStreamClient::waitFrames(std::size_t count, milliseconds timeout) {
  // A close ends the wait early; the result then tells whether enough frames had arrived before
  // it.
  runUntil([&] { return frames_.size() >= count || closed_; }, timeout);
  return frames_.size() >= count;
}

bool ReplyStreamClient::waitClosed(milliseconds timeout) {
  return runUntil([&] { return closed_; }, timeout);
}

void ReplyStreamClient::drop() {
  beast::error_code ignored;
  if (plain_) beast::get_lowest_layer(*plain_).close();
  if (secure_) beast::get_lowest_layer(*secure_).close();
}

}  // namespace corvo::server::test
