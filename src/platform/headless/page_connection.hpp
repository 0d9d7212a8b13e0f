// The WebSocket of the one attached page: queues outgoing bridge messages so that at most one
// write is in flight, as Beast requires.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <memory>
#include <string>

namespace corvo::platform {

class PageConnection : public std::enable_shared_from_this<PageConnection> {
 public:
  using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

  explicit PageConnection(Stream ws) : ws_(std::move(ws)) {}

  Stream& stream() { return ws_; }

  // Both run on the server's thread only.
  void send(std::string text);
  // Closes with "going away" because a newer page took over (or the server stops).
  void close();

 private:
  boost::asio::awaitable<void> writeQueued();

  Stream ws_;
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool closing_ = false;
};

}  // namespace corvo::platform
