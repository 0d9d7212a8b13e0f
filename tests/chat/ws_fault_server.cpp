/*
 * Implements WsFaultServer. The constructor binds a loopback socket to a port the kernel picks and
 * starts a thread that accepts one connection at a time. Each connection goes to serveOne, which
 * plays the WsScript with blocking Beast calls and records the client's first frame in
 * firstFrames_ under mutex_. The destructor sets stopping_ and then shuts down the listening
 * socket and the connection held in currentFd_, so a blocked accept or read returns and the thread
 * can be joined.
 */
#include "ws_fault_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <stdexcept>

namespace corvo::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Reads until the peer goes away (or the server is stopped), discarding what arrives.
void drain(tcp::socket& socket) {
  // Stops on any error, including the peer's close or a shutdown from the destructor.
  char scratch[4096];
  boost::system::error_code ec;
  while (!ec) socket.read_some(asio::buffer(scratch), ec);
}

}  // namespace

WsFaultServer::WsFaultServer(WsScript script) : script_(std::move(script)) {
  // A plain socket the destructor can shut down from another thread to end a blocked accept.
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves port 0, so bind takes any free port and getsockname reads back the
  // one chosen.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 8) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] {
    while (!stopping_) {
      // Connections are served one after another: the next accept waits until serveOne returns.
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // A failed accept after stopping_ ends the thread; any other failure just retries.
        if (stopping_) return;
        continue;
      }
      ++connections_;
      // Published so that the destructor can shut this connection down while serveOne is blocked
      // on it.
      currentFd_ = fd;
      serveOne(fd);
      currentFd_ = -1;
    }
  });
}

WsFaultServer::~WsFaultServer() {
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  // Read once into a local so the check and the shutdown use the same descriptor.
  const int fd = currentFd_;
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  // The join comes before closing listenFd_, so the thread is finished with the descriptor when it
  // is closed.
  thread_.join();
  ::close(listenFd_);
}

std::string WsFaultServer::address() const { return "ws://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> WsFaultServer::firstFrames() const {
  std::scoped_lock lock(mutex_);
  return firstFrames_;
}

void WsFaultServer::serveOne(int fd) {
  asio::io_context io;
  // The Asio socket adopts fd and closes it when serveOne returns.
  tcp::socket socket(io, tcp::v4(), fd);
  boost::system::error_code ec;
  switch (script_.opening) {
    case WsScript::Opening::silent:
      drain(socket);
      return;
    case WsScript::Opening::refuse: {
      beast::flat_buffer buffer;
      http::request<http::string_body> request;
      http::read(socket, buffer, request, ec);
      // The upgrade request is read and answered with 403 and Connection: close, so the client
      // gets an HTTP refusal instead of a handshake.
      http::response<http::string_body> refusal{http::status::forbidden, 11};
      refusal.set(http::field::connection, "close");
      refusal.body() = "no";
      refusal.prepare_payload();
      http::write(socket, refusal, ec);
      return;
    }
    case WsScript::Opening::handshake:
      break;
  }
  websocket::stream<tcp::socket> ws(std::move(socket));
  // A large read limit keeps the client's first frame from being refused for its size.
  ws.read_message_max(64 * 1024 * 1024);
  ws.accept(ec);
  if (ec) return;
  beast::flat_buffer buffer;
  ws.read(buffer, ec);
  if (ec) return;
  {
    std::scoped_lock lock(mutex_);
    firstFrames_.push_back(beast::buffers_to_string(buffer.data()));
  }
  // The script's frames are sent as text messages.
  ws.text(true);
  for (const auto& frame : script_.frames) {
    ws.write(asio::buffer(frame), ec);
    if (ec) return;
  }
  switch (script_.ending) {
    case WsScript::Ending::close:
      ws.close(websocket::close_reason(static_cast<websocket::close_code>(script_.closeCode),
                                       script_.closeReason),
               ec);
      // After sending the close frame, reads until the client closes its side.
      drain(ws.next_layer());
      return;
    case WsScript::Ending::reset:
      // Linger enabled with a zero timeout makes close send a TCP reset instead of an orderly
      // shutdown.
      ws.next_layer().set_option(asio::socket_base::linger(true, 0), ec);
      ws.next_layer().close(ec);
      return;
    case WsScript::Ending::stall:
      // A stall sends no close and waits until the client or the destructor ends the connection.
      drain(ws.next_layer());
      return;
  }
}

}  // namespace corvo::testing
