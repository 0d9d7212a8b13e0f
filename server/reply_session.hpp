// One reply stream (/ws): the first text frame must be a valid session token, after which the
// connection receives the ReplyFrames of its user until either side closes it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "connection_registry.hpp"
#include "reply_hub.hpp"
#include "server_context.hpp"

namespace corvo::server {

template <typename Stream>
class ReplySession : public ReplySocket,
                     public Closable,
                     public std::enable_shared_from_this<ReplySession<Stream>> {
 public:
  ReplySession(Stream&& stream, ServerContext& context);

  boost::asio::awaitable<void> run(
      boost::beast::http::request<boost::beast::http::string_body> upgrade);

  void push(std::shared_ptr<const std::string> frame) override;
  void shutdown() override;
  void abort() override;

 private:
  static boost::asio::awaitable<void> writeLoop(std::shared_ptr<ReplySession> self);
  boost::asio::awaitable<void> writeFrames();

  boost::beast::websocket::stream<Stream> ws_;
  ServerContext& context_;
  boost::asio::steady_timer wake_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queuedBytes_ = 0;
  bool open_ = false;
  bool closing_ = false;
};

extern template class ReplySession<boost::beast::tcp_stream>;
extern template class ReplySession<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

}  // namespace corvo::server
