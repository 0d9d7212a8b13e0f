/*
 * Builds and runs the whole server. The constructor prepares the data folder, opens the database,
 * creates schema, roles and default pictures, purges old sessions and binds the socket. start
 * spawns the accept loop, which hands each socket to a plain or TLS HTTP connection coroutine.
 * stop closes the acceptor, ends replies and connections, and spawns drain to wait for them. All
 * coroutines run on the given io_context, with a two-thread pool beside it.
 */
#include "chat_server.hpp"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "assistant_reply_source.hpp"
#include "avatar_art.hpp"
#include "credentials.hpp"
#include "http_connection.hpp"
#include "llm_reply_source.hpp"
#include "schema.hpp"
#include "wall_clock.hpp"

namespace corvo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace {

// Completion token that yields the error code as a tuple element instead of throwing, so failed
// accepts and timer waits are handled in place.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Sessions that ended this long ago are deleted at start; until then the status check still
// tells "expired" (renew from saved credentials) from "unknown" (sign in again).
constexpr std::int64_t kExpiredSessionKeepMs = 30LL * 24 * 3600 * 1000;

// Returns the folder it was given so it can sit inside db_'s initializer. This makes the folder
// exist, with owner-only mode and crypto initialised, before the database file opens.
const std::filesystem::path& prepareDataDir(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  // Owner only: the folder holds password hashes and mails with live codes.
  ::chmod(dir.c_str(), 0700);
  initCrypto();
  return dir;
}

// A non-empty LLM base URL selects the remote model. Otherwise the built-in assistant streams with
// the configured chunk size, interval and length.
std::unique_ptr<ReplySource> makeReplySource(const ServerOptions& options) {
  if (!options.llmBaseUrl.empty()) {
    return std::make_unique<LlmReplySource>(options.llmBaseUrl, options.llmModel,
                                            options.llmApiKey);
  }
  return std::make_unique<AssistantReplySource>(options.replyChunk, options.replyInterval,
                                                options.replyLength);
}

asio::ssl::context makeTlsContext(const ServerOptions& options) {
  asio::ssl::context tls(asio::ssl::context::tls_server);
  // Only TLS 1.2 and later remain: SSLv2, SSLv3, TLS 1.0 and TLS 1.1 are switched off.
  tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                  asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
  tls.use_certificate_chain_file(options.tlsCert->string());
  tls.use_private_key_file(options.tlsKey->string(), asio::ssl::context::pem);
  return tls;
}

std::string hostForUrl(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

// Members are built in declaration order: source_ before replies_, which is given *source_.
// context_ comes last, with an empty fallback host that is filled once the port is known.
ChatServer::ChatServer(asio::io_context& io, ServerOptions options)
    : io_(io),
      options_(std::move(options)),
      db_((prepareDataDir(options_.dataDir) / "corvo.db").string()),
      accounts_(db_),
      chats_(db_),
      outbox_(options_.dataDir / "outbox"),
      pages_(options_.dataDir / "pages"),
      source_(makeReplySource(options_)),
      replies_(io.get_executor(), chats_, hub_, *source_, options_.maxRepliesPerUser,
               options_.maxReplies),
      api_(ApiDependencies{options_, accounts_, chats_, replies_, outbox_, pages_,
                           options_.dataDir / "avatars", options_.dataDir / "update.json",
                           workers_}),
      acceptor_(io),
      context_{options_,
               api_,
               accounts_,
               hub_,
               connections_,
               streams_,
               options_.tlsCert ? "https" : "http",
               ""} {
  createSchema(db_);
  seedRoles(db_);
  writeMissingPictures(options_.dataDir / "avatars");
  accounts_.purgeSessionsExpiredBefore(nowMillis() - kExpiredSessionKeepMs);
  // TLS needs both certificate and key; giving only one is an error rather than a fallback to
  // plain HTTP.
  if (options_.tlsCert || options_.tlsKey) {
    if (!options_.tlsCert || !options_.tlsKey) {
      throw std::runtime_error("--tls-cert and --tls-key go together");
    }
    tls_.emplace(makeTlsContext(options_));
  }

  const tcp::endpoint endpoint(asio::ip::make_address(options_.host), options_.port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  // Read back from the socket so that port 0 in the options reports the port the system chose.
  port_ = acceptor_.local_endpoint().port();
  context_.fallbackHost = hostForUrl(options_.host) + ":" + std::to_string(port_);
}

// workers_ is declared before the database and stores, so as a member it would be destroyed after
// them. Stopping and joining it in the body ends its work first.
ChatServer::~ChatServer() {
  workers_.stop();
  workers_.join();
}

std::string ChatServer::url() const { return context_.scheme + "://" + context_.fallbackHost; }

void ChatServer::start() { asio::co_spawn(io_, acceptLoop(), asio::detached); }

void ChatServer::stop() {
  if (stopping_) return;
  stopping_ = true;
  context_.stopping = true;
  spdlog::info("stopping");
  beast::error_code ignored;
  // Closing the acceptor makes the pending accept fail, which ends acceptLoop.
  acceptor_.close(ignored);
  replies_.stop();
  hub_.shutdownAll();
  connections_.abortAll();
  asio::co_spawn(io_, drain(), asio::detached);
}

asio::awaitable<void> ChatServer::drain() {
  asio::steady_timer timer(io_);
  const auto politeUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  bool forced = false;
  for (int round = 0;; ++round) {
    // Polls every 20 ms until no reply is running and no stream or connection is registered.
    if (replies_.running() == 0 && streams_.size() == 0 && connections_.size() == 0) co_return;
    if (!forced && std::chrono::steady_clock::now() >= politeUntil) {
      // Clients that do not answer the closing handshake are cut off.
      streams_.abortAll();
      connections_.abortAll();
      forced = true;
    }
    // round counts from the start of drain, so with 20 ms pauses this comes roughly three seconds
    // in, about a second after the forced close.
    if (forced && round > 150) {
      spdlog::warn("connections still open after shutdown, stopping the loop");
      io_.stop();
      co_return;
    }
    timer.expires_after(std::chrono::milliseconds(20));
    co_await timer.async_wait(kTuple);
  }
}

asio::awaitable<void> ChatServer::acceptLoop() {
  asio::steady_timer pause(io_);
  while (acceptor_.is_open()) {
    auto [error, socket] = co_await acceptor_.async_accept(kTuple);
    if (error) {
      // An error after stop closed the acceptor ends the loop; any other error is retried after a
      // pause.
      if (!acceptor_.is_open()) break;
      // Out of descriptors, most likely: wait instead of spinning.
      spdlog::warn("accept failed: {}", error.message());
      pause.expires_after(std::chrono::milliseconds(100));
      co_await pause.async_wait(kTuple);
      continue;
    }
    // Streams and HTTP connections share one limit; a socket over it is closed at once without an
    // answer.
    if (connections_.size() + streams_.size() >= options_.maxConnections) {
      beast::error_code ignored;
      socket.close(ignored);
      continue;
    }
    beast::error_code ignored;
    // Disables Nagle's algorithm so small fragments are sent without delay.
    socket.set_option(tcp::no_delay(true), ignored);
    if (tls_) {
      using Stream = beast::ssl_stream<beast::tcp_stream>;
      // The shared_ptr is moved into run, leaving acceptLoop with no reference, so the
      // connection's lifetime follows its coroutine.
      auto connection = std::make_shared<HttpConnection<Stream>>(
          Stream(beast::tcp_stream(std::move(socket)), *tls_), context_);
      asio::co_spawn(io_, HttpConnection<Stream>::run(std::move(connection)), asio::detached);
    } else {
      auto connection = std::make_shared<HttpConnection<beast::tcp_stream>>(
          beast::tcp_stream(std::move(socket)), context_);
      asio::co_spawn(io_, HttpConnection<beast::tcp_stream>::run(std::move(connection)),
                     asio::detached);
    }
  }
}

}  // namespace corvo::server
