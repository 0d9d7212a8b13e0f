// corvo-server as one object: the data folder, the database, the endpoints and the listening
// socket, all driven by one io_context thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <optional>
#include <string>

#include "account_store.hpp"
#include "api_service.hpp"
#include "chat_store.hpp"
#include "connection_registry.hpp"
#include "database.hpp"
#include "outbox.hpp"
#include "page_store.hpp"
#include "reply_dispatcher.hpp"
#include "reply_hub.hpp"
#include "reply_source.hpp"
#include "server_context.hpp"
#include "server_options.hpp"

namespace corvo::server {

class ChatServer {
 public:
  // Prepares the data folder and binds the listening socket; throws with a readable message
  // when either fails.
  ChatServer(boost::asio::io_context& io, ServerOptions options);
  ~ChatServer();
  ChatServer(const ChatServer&) = delete;
  ChatServer& operator=(const ChatServer&) = delete;

  void start();
  // Stops accepting, ends replies (each stores what it has), closes every connection, and lets
  // io.run() return once they are gone (or stops it after a grace period).
  void stop();

  unsigned short port() const { return port_; }
  // "http://HOST:PORT", or https with TLS.
  std::string url() const;

 private:
  boost::asio::awaitable<void> acceptLoop();
  boost::asio::awaitable<void> drain();

  boost::asio::io_context& io_;
  ServerOptions options_;
  boost::asio::thread_pool workers_{2};
  Database db_;
  AccountStore accounts_;
  ChatStore chats_;
  Outbox outbox_;
  PageStore pages_;
  ReplyHub hub_;
  std::unique_ptr<ReplySource> source_;
  ReplyDispatcher replies_;
  ApiService api_;
  ConnectionRegistry connections_;
  ConnectionRegistry streams_;
  std::optional<boost::asio::ssl::context> tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  ServerContext context_;
  bool stopping_ = false;
};

}  // namespace corvo::server
