// One client connection: reads requests within the body, header and time limits, answers them
// through the ApiService, and hands a /ws upgrade over to a ReplySession.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <memory>

#include "connection_registry.hpp"
#include "server_context.hpp"

namespace corvo::server {

template <typename Stream>
class HttpConnection : public Closable,
                       public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(Stream&& stream, ServerContext& context);

  // Takes its owner along: the coroutine starts later and must keep the connection alive.
  static boost::asio::awaitable<void> run(std::shared_ptr<HttpConnection> self);
  void abort() override;

 private:
  boost::asio::awaitable<void> serve();
  boost::asio::awaitable<void> drainInput();

  Stream stream_;
  ServerContext& context_;
  boost::beast::flat_buffer buffer_;
  bool handedOver_ = false;
};

extern template class HttpConnection<boost::beast::tcp_stream>;
extern template class HttpConnection<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

}  // namespace corvo::server
