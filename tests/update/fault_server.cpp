/*
 * Serves HTTP on one background thread: the constructor binds a loopback acceptor, queues an
 * accept loop on its own io_context, then starts the thread that runs it. Each accepted socket
 * gets its own coroutine, which handshakes when a TLS context was given and then reads requests,
 * logs them under the mutex and writes what the handler returns, until the handler says hangUp or
 * silent, the client drops keep-alive, or a read fails. requests() copies the log under the same
 * mutex, so tests can read it while connections are open.
 */
#include "fault_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace corvo::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

FaultServer::FaultServer(Handler handler, std::shared_ptr<asio::ssl::context> tls)
    : handler_(std::move(handler)),
      tls_(std::move(tls)),
      acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
  asio::co_spawn(
      io_,
      [this]() -> asio::awaitable<void> {
        for (;;) {
          tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
          asio::co_spawn(
              io_, [this, s = std::move(socket)]() mutable { return serveOne(std::move(s)); },
              asio::detached);
        }
      },
      asio::detached);
  // The thread starts after the accept loop is queued, so run() has work and does not return at
  // once.
  thread_ = std::thread([this] { io_.run(); });
}

FaultServer::~FaultServer() {
  // stop() abandons pending accepts and open connections, including ones parked in silent mode, so
  // join() returns.
  io_.stop();
  thread_.join();
}

std::string FaultServer::url(const std::string& pathAndQuery, const std::string& host) const {
  return (tls_ ? "https://" : "http://") + host + ":" +
         std::to_string(acceptor_.local_endpoint().port()) + pathAndQuery;
}

std::vector<FaultRequest> FaultServer::requests() const {
  std::scoped_lock lock(mutex_);
  return requests_;
}

asio::awaitable<void> FaultServer::serveOne(tcp::socket socket) {
  try {
    if (!tls_) {
      co_await exchange(socket);
      co_return;
    }
    asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls_);
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    co_await exchange(stream);
  } catch (const std::exception&) {
    // The client went away or refused the certificate; nothing to report.
  }
}

template <typename Stream>
asio::awaitable<void> FaultServer::exchange(Stream& stream) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> req;
    co_await http::async_read(stream, buffer, req, asio::use_awaitable);
    FaultRequest seen{std::string(req.method_string()), std::string(req.target()),
                      std::string(req[http::field::accept])};
    {
      std::scoped_lock lock(mutex_);
      requests_.push_back(seen);
    }
    const FaultReply reply = handler_(seen);
    // Returning destroys the stream, closing the socket with no response written.
    if (reply.mode == FaultReply::Mode::hangUp) co_return;
    if (reply.mode == FaultReply::Mode::silent) {
      // Waits for the client to give up and close; only the server's end stops it otherwise.
      char byte = 0;
      co_await stream.async_read_some(asio::buffer(&byte, 1), asio::use_awaitable);
      co_return;
    }
    // 11 means HTTP/1.1; prepare_payload below sets Content-Length from the body.
    http::response<http::string_body> res{static_cast<http::status>(reply.status), 11};
    for (const auto& [name, value] : reply.headers) res.set(name, value);
    res.body() = reply.body;
    res.prepare_payload();
    co_await http::async_write(stream, res, asio::use_awaitable);
    if (!req.keep_alive()) co_return;
  }
}

}  // namespace corvo::testing
