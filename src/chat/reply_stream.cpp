/*
 * Opens the reply WebSocket, plain or over TLS, and wraps it in a Connection that reads text
 * frames on its executor and hands them to the handlers. open turns the address into an http(s)
 * one for the parser, then resolves and connects; for wss it also sets the server name and checks
 * the peer's certificate and host name during the TLS handshake. handshakeAndAuthenticate then
 * upgrades the connection and sends the token frame. Connect and TLS handshake share one timer,
 * and the upgrade and token write get a fresh one. A Connection stays alive through the shared
 * pointer held by its read loop until that loop ends.
 */
#include "chat/reply_stream.hpp"

#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <variant>

#include "service/http_address.hpp"

namespace corvo::chat {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

std::string replyStreamAddress(const std::string& configured) {
  std::string url = configured;
  if (url.rfind("https://", 0) == 0)
    url.replace(0, 5, "wss");
  else if (url.rfind("http://", 0) == 0)
    url.replace(0, 4, "ws");
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/ws";
}

namespace {

// Errors land in ec instead of being thrown, so each step can throw its own message.
auto tokenFor(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

template <typename Socket>
class Connection final : public ReplyStream,
                         public std::enable_shared_from_this<Connection<Socket>> {
 public:
  explicit Connection(std::unique_ptr<websocket::stream<Socket>> ws) : ws_(std::move(ws)) {}

  // The read loop holds a shared_ptr to this, so the object must already be owned by a shared_ptr,
  // as open returns it.
  void start(Handlers handlers) override {
    handlers_ = std::move(handlers);
    asio::co_spawn(ws_->get_executor(), readLoop(this->shared_from_this()), asio::detached);
  }

  // The flag is set before the close, so the read that the close aborts sees it and returns
  // without calling onError or onClose.
  void abandon() override {
    abandoned_ = true;
    beast::get_lowest_layer(*ws_).socket().close();
  }

 private:
  static asio::awaitable<void> readLoop(std::shared_ptr<Connection> self) {
    beast::flat_buffer buffer;
    for (;;) {
      error_code ec;
      // One buffer is reused; each message is read whole, up to kFrameLimit, before it is
      // delivered.
      co_await self->ws_->async_read(buffer, tokenFor(ec));
      if (self->abandoned_) co_return;
      if (ec) {
        // A close from the peer reports its code and reason through onClose only; any other error
        // calls onError, then onClose.
        if (ec == websocket::error::closed) {
          const auto& reason = self->ws_->reason();
          self->notify(self->handlers_.onClose, "code " + std::to_string(reason.code) + " " +
                                                    std::string(reason.reason.c_str()));
        } else {
          self->notify(self->handlers_.onError, ec.message());
          self->notify(self->handlers_.onClose, "connection lost: " + ec.message());
        }
        co_return;
      }
      std::string text = beast::buffers_to_string(buffer.data());
      // Emptied after each frame, otherwise the next read would add to the same text.
      buffer.consume(buffer.size());
      self->notify(self->handlers_.onFrame, text);
    }
  }

  void notify(const std::function<void(const std::string&)>& fn, const std::string& arg) {
    if (fn) fn(arg);
  }

  std::unique_ptr<websocket::stream<Socket>> ws_;
  Handlers handlers_;
  bool abandoned_ = false;
};

template <typename Socket>
asio::awaitable<std::shared_ptr<ReplyStream>> handshakeAndAuthenticate(
    std::unique_ptr<websocket::stream<Socket>> ws, const service::HttpAddress& address,
    std::string tokenFrame, std::chrono::milliseconds limit) {
  error_code ec;
  // Restarts the timer so the upgrade and the token write have their own limit; read_message_max
  // caps each incoming message.
  beast::get_lowest_layer(*ws).expires_after(limit);
  ws->read_message_max(ReplyStream::kFrameLimit);
  co_await ws->async_handshake(address.hostField, address.target, tokenFor(ec));
  if (ec) throw ReplyStreamError("WebSocket handshake failed: " + ec.message());
  // From here the stream's own time-outs apply; a reply may be silent for long.
  beast::get_lowest_layer(*ws).expires_never();
  // Replaces the absolute deadline with Beast's suggested client time-outs.
  ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  // Text mode, so the token goes out as a text frame.
  ws->text(true);
  co_await ws->async_write(asio::buffer(tokenFrame), tokenFor(ec));
  if (ec) throw ReplyStreamError("cannot send the token: " + ec.message());
  // The Connection exists only after the token is written; no read is in flight until start is
  // called.
  co_return std::make_shared<Connection<Socket>>(std::move(ws));
}

}  // namespace

asio::awaitable<std::shared_ptr<ReplyStream>> ReplyStream::open(asio::any_io_executor executor,
                                                                const std::string& url,
                                                                asio::ssl::context& tls,
                                                                std::string tokenFrame,
                                                                std::chrono::milliseconds limit) {
  // The address parser knows http(s); a WebSocket address differs only in its scheme.
  std::string asHttp = url;
  if (asHttp.rfind("wss://", 0) == 0)
    asHttp.replace(0, 3, "https");
  else if (asHttp.rfind("ws://", 0) == 0)
    asHttp.replace(0, 2, "http");
  else
    throw ReplyStreamError("not a WebSocket address: " + url);
  auto address = service::parseHttpAddress(asHttp);
  if (!address) throw ReplyStreamError("not a usable address: " + url);

  error_code ec;
  tcp::resolver resolver(executor);
  auto endpoints = co_await resolver.async_resolve(address->host, address->port, tokenFor(ec));
  if (ec) throw ReplyStreamError("cannot resolve " + address->host + ": " + ec.message());

  if (!address->secure) {
    auto ws = std::make_unique<websocket::stream<beast::tcp_stream>>(executor);
    beast::get_lowest_layer(*ws).expires_after(limit);
    // Plain path: TCP connect under the limit, then straight to the WebSocket upgrade.
    co_await beast::get_lowest_layer(*ws).async_connect(endpoints, tokenFor(ec));
    if (ec) throw ReplyStreamError("cannot connect to " + address->hostField + ": " + ec.message());
    co_return co_await handshakeAndAuthenticate(std::move(ws), *address, std::move(tokenFrame),
                                                limit);
  }
  using Secure = beast::ssl_stream<beast::tcp_stream>;
  auto ws = std::make_unique<websocket::stream<Secure>>(executor, tls);
  auto& tcpLayer = beast::get_lowest_layer(*ws);
  tcpLayer.expires_after(limit);
  co_await tcpLayer.async_connect(endpoints, tokenFor(ec));
  if (ec) throw ReplyStreamError("cannot connect to " + address->hostField + ": " + ec.message());
  // Sets the server name indication, so a server with several names can present the matching
  // certificate.
  SSL* native = ws->next_layer().native_handle();
  if (!SSL_set_tlsext_host_name(native, address->host.c_str())) {
    throw ReplyStreamError("cannot set the TLS server name");
  }
  // The peer certificate must verify against the tls context and match the host name; otherwise
  // the TLS handshake below fails.
  ws->next_layer().set_verify_mode(asio::ssl::verify_peer);
  ws->next_layer().set_verify_callback(asio::ssl::host_name_verification(address->host));
  co_await ws->next_layer().async_handshake(asio::ssl::stream_base::client, tokenFor(ec));
  if (ec)
    throw ReplyStreamError("TLS handshake with " + address->host + " failed: " + ec.message());
  co_return co_await handshakeAndAuthenticate(std::move(ws), *address, std::move(tokenFrame),
                                              limit);
}

}  // namespace corvo::chat
