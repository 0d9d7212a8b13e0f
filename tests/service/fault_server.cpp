#include "fault_server.hpp"

#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace corvo::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Returns the value of the first field whose name matches case-insensitively, or nullopt when none
// does.
std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (beast::iequals(k, name)) return v;
  }
  return std::nullopt;
}

// Only Content-Type is set here; headText adds Content-Length when the reply is sent.
FaultReply FaultReply::json(std::string body, unsigned status) {
  FaultReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = {{"Content-Type", "application/json"}};
  return r;
}

// Shared by reference between the accept loop and every connection coroutine. The mutex guards
// handler, requests and connections, the fields that the test thread also reads or writes.
struct FaultServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::shared_ptr<asio::ssl::context> tls;
  mutable std::mutex mutex;
  Handler handler;
  std::vector<ReceivedRequest> requests;
  // Counts accepted sockets, and the running value numbers each connection from 1.
  int connections = 0;
};

namespace {

// Errors land in ec instead of being thrown, so each coroutine checks ec and ends quietly.
auto tokenFor(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

// Builds the status line with the standard reason phrase, then the reply's headers, the
// Content-Length the caller computed, and Connection: close if asked. For example, a 302 with
// Location /elsewhere and an empty body gives "HTTP/1.1 302 Found", "Location: /elsewhere",
// "Content-Length: 0" and a blank line.
std::string headText(const FaultReply& r, std::size_t length, bool close) {
  std::string text = "HTTP/1.1 " + std::to_string(r.status) + " " +
                     std::string(http::obsolete_reason(static_cast<http::status>(r.status))) +
                     "\r\n";
  for (const auto& [k, v] : r.headers) text += k + ": " + v + "\r\n";
  text += "Content-Length: " + std::to_string(length) + "\r\n";
  if (close) text += "Connection: close\r\n";
  return text + "\r\n";
}

// A template so the plain socket and the TLS stream share one loop. The raw socket is passed
// separately because the linger option and the close apply to it even under TLS.
template <typename Stream>
asio::awaitable<void> serve(FaultServer::Impl& impl, Stream& stream, tcp::socket& socket,
                            int connection, std::string serverName = {}) {
  // Declared outside the loop so bytes already read past one request stay for the next.
  beast::flat_buffer buffer;
  for (;;) {
    error_code ec;
    // A parser handles one message, so each request gets a fresh one. The body limit is raised to
    // 64 MiB so that large request bodies still parse.
    http::request_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    co_await http::async_read(stream, buffer, parser, tokenFor(ec));
    if (ec) co_return;
    const auto& msg = parser.get();
    ReceivedRequest req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    for (const auto& f : msg) req.headers.emplace_back(f.name_string(), f.value());
    req.body = msg.body();
    // Set even for a zero Content-Length, which is why endpoint tests also check for an empty
    // body.
    req.hasBody = msg.has_content_length() || msg.chunked();
    req.connection = connection;
    req.serverName = serverName;
    // The handler is copied under the lock and called outside it. A swap from the test thread then
    // never meets a call in progress, and a slow handler doesn't block requests().
    FaultServer::Handler handler;
    {
      std::lock_guard lock(impl.mutex);
      impl.requests.push_back(req);
      handler = impl.handler;
    }
    // With no handler set, the answer is status 200 with {"code":200}.
    FaultReply reply = handler ? handler(req) : FaultReply::json(R"({"code":200})");
    // The announced length covers every repetition, e.g. 1 MiB × 17 = 17 MiB, while only one copy
    // is held in memory.
    const std::size_t length = reply.body.size() * reply.repeatBody;
    using Mode = FaultReply::Mode;
    switch (reply.mode) {
      // Returning ends this connection without writing a single byte.
      case Mode::closeNoAnswer:
        co_return;
      // The bytes go out with no status line or Content-Length, so a client sees whatever text the
      // body holds.
      case Mode::raw:
        co_await asio::async_write(stream, asio::buffer(reply.body), tokenFor(ec));
        co_return;
      case Mode::neverAnswer: {
        // Holds the connection open and silent; io.stop() in the destructor ends the wait early.
        asio::steady_timer forever(stream.get_executor(), std::chrono::hours(1));
        co_await forever.async_wait(tokenFor(ec));
        co_return;
      }
      case Mode::resetMidBody: {
        // The head announces the full length but only half is sent, e.g. 500 of 1000 bytes, so the
        // client sees answer bytes before the reset.
        std::string head = headText(reply, length, false);
        co_await asio::async_write(stream, asio::buffer(head), tokenFor(ec));
        co_await asio::async_write(stream, asio::buffer(reply.body.data(), reply.body.size() / 2),
                                   tokenFor(ec));
        // Linger zero turns the close into a reset.
        socket.set_option(asio::socket_base::linger(true, 0), ec);
        socket.close(ec);
        co_return;
      }
      case Mode::answer:
      case Mode::answerClose: {
        // The body is written repeatBody times to make up the announced length. With Connection:
        // close, or after a write error, the connection ends; otherwise the loop reads the next
        // request on the same connection.
        const bool close = reply.mode == Mode::answerClose;
        std::string head = headText(reply, length, close);
        co_await asio::async_write(stream, asio::buffer(head), tokenFor(ec));
        for (std::size_t i = 0; i < reply.repeatBody && !ec; ++i) {
          co_await asio::async_write(stream, asio::buffer(reply.body), tokenFor(ec));
        }
        if (ec || close) co_return;
        break;
      }
    }
  }
}

// Accepts until the acceptor fails. Each connection is numbered under the lock and served in its
// own detached coroutine, so one silent connection doesn't stop others from being accepted. The
// socket is moved into the lambda so it lives as long as that coroutine.
asio::awaitable<void> acceptLoop(FaultServer::Impl& impl) {
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await impl.acceptor.async_accept(tokenFor(ec));
    if (ec) co_return;
    int number;
    {
      std::lock_guard lock(impl.mutex);
      number = ++impl.connections;
    }
    if (impl.tls) {
      asio::co_spawn(
          impl.io,
          [&impl, number, s = std::move(socket)]() mutable -> asio::awaitable<void> {
            asio::ssl::stream<tcp::socket&> stream(s, *impl.tls);
            error_code hec;
            co_await stream.async_handshake(asio::ssl::stream_base::server, tokenFor(hec));
            // A failed handshake drops the connection before any request is recorded.
            if (hec) co_return;
            // The server name the client sent, or empty when it sent none.
            const char* name =
                SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
            co_await serve(impl, stream, s, number, name ? name : "");
          },
          asio::detached);
    } else {
      asio::co_spawn(
          impl.io,
          [&impl, number, s = std::move(socket)]() mutable -> asio::awaitable<void> {
            co_await serve(impl, s, s, number);
          },
          asio::detached);
    }
  }
}

}  // namespace

// Port 0 lets the OS choose, and port_ is read back after listen. The accept loop is spawned
// before the thread starts, so run() has work and doesn't return at once.
FaultServer::FaultServer(Handler handler, std::shared_ptr<asio::ssl::context> tls)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->tls = std::move(tls);
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->io, acceptLoop(*impl_), asio::detached);
  thread_ = std::thread([this] { impl_->io.run(); });
}

// stop() makes run() return, leaving pending coroutines unfinished. The join happens before impl_
// is destroyed, so the thread never touches a freed Impl.
FaultServer::~FaultServer() {
  impl_->io.stop();
  thread_.join();
}

std::string FaultServer::base(const std::string& host) const {
  return "http" + std::string(impl_->tls ? "s" : "") + "://" + host + ":" + std::to_string(port_);
}

// Returns a copy taken under the lock, so the caller can iterate while the server thread keeps
// appending.
std::vector<ReceivedRequest> FaultServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

int FaultServer::connectionsAccepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

// Takes effect from the next request read, because serve copies the handler once per request.
void FaultServer::setHandler(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

}  // namespace corvo::testing
