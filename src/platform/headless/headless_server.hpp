// The loopback HTTP + WebSocket server of headless mode: serves the embedded user interface
// (with the bridge script injected into HTML documents) and carries bridge messages for one
// attached page over the WebSocket at /bridge. Every request is checked by RequestGuard.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "host/bridge.hpp"
#include "platform/backend.hpp"
#include "platform/headless/request_guard.hpp"

namespace corvo::platform {

class PageConnection;

class HeadlessServer {
 public:
  // A request line with headers beyond this is refused (431) before it is buffered further.
  static constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
  // The page only reads from this server; bodies are never needed.
  static constexpr std::size_t kMaxBodyBytes = 64 * 1024;

  // Binds 127.0.0.1:port (0 = any free port) at once. `io` must be run by exactly one thread:
  // that thread serialises everything the server does, so it needs no locks of its own.
  HeadlessServer(boost::asio::io_context& io, HostContext& ctx, std::uint16_t port,
                 std::string token);
  ~HeadlessServer();
  HeadlessServer(const HeadlessServer&) = delete;
  HeadlessServer& operator=(const HeadlessServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // The address that opens the page: http://127.0.0.1:PORT/?token=TOKEN
  std::string url() const;

  // Begins accepting connections. On the io thread or before it runs.
  void start();
  // Stops accepting and closes the attached page. On the io thread.
  void stop();

 private:
  // Bridge output may be produced on the core thread after the server is gone; the gate makes
  // such late sends a no-op instead of a post to a destroyed io_context.
  struct SendGate {
    std::mutex mutex;
    bool open = true;
  };

  boost::asio::awaitable<void> acceptLoop();
  boost::asio::awaitable<void> serveHttp(boost::asio::ip::tcp::socket socket);
  boost::asio::awaitable<void> servePage(std::shared_ptr<PageConnection> page);
  host::Bridge::Send sendTo(const std::shared_ptr<PageConnection>& page) const;

  boost::asio::io_context& io_;
  HostContext& ctx_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_;
  std::string token_;
  RequestGuard guard_;
  std::shared_ptr<SendGate> gate_ = std::make_shared<SendGate>();
  std::shared_ptr<PageConnection> page_;  // the attached page, if any
};

}  // namespace corvo::platform
