// Loopback clients for the service: HTTP(S) requests and reply streams (ws/wss), each with a
// deadline so that a service that hangs fails the test instead of blocking it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace corvo::server::test {

using Json = nlohmann::json;
using std::chrono::milliseconds;

struct HttpResult {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // The body as JSON (null when it is not JSON).
  Json json() const;
  int code() const { return json().value("code", 0); }
  Json data() const { return json().value("data", Json()); }
  std::string msg() const { return json().value("msg", std::string()); }
};

// With `caFile`, the client speaks TLS, trusts only that authority and checks that the
// certificate names "localhost".
struct Endpoint {
  unsigned short port = 0;
  std::optional<std::filesystem::path> caFile;
};

HttpResult httpRequest(const Endpoint& endpoint, boost::beast::http::verb method,
                       const std::string& target, const std::optional<std::string>& body = {},
                       const std::string& token = {},
                       milliseconds timeout = std::chrono::seconds(10));

// Sends raw bytes and answers everything the service sent until it closed the connection (or
// the deadline passed: then `closed` is false).
struct RawExchange {
  std::string received;
  bool closed = false;
};
RawExchange rawExchange(unsigned short port, const std::string& bytes, milliseconds timeout);

class ReplyStreamClient {
 public:
  // Opens /ws and, when `token` is set, sends it as the first text frame.
  ReplyStreamClient(const Endpoint& endpoint, const std::optional<std::string>& token);
  ~ReplyStreamClient();

  // Waits until `count` frames have arrived in total (or the stream closed); answers whether
  // they did.
  bool waitFrames(std::size_t count, milliseconds timeout = std::chrono::seconds(10));
  // Waits for the stream to close; answers whether it did.
  bool waitClosed(milliseconds timeout);
  const std::deque<std::string>& frames() const { return frames_; }
  std::optional<int> closeCode() const { return closeCode_; }
  bool closed() const { return closed_; }
  // Drops the connection without a closing handshake.
  void drop();

 private:
  using PlainWs = boost::beast::websocket::stream<boost::beast::tcp_stream>;
  using TlsWs = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
  template <typename Pred>
  bool runUntil(Pred pred, milliseconds timeout);
  template <typename Ws>
  boost::asio::awaitable<void> readLoop(Ws& ws, std::optional<std::string> token,
                                        boost::asio::ip::tcp::endpoint address, std::string host);

  boost::asio::io_context io_;
  std::optional<boost::asio::ssl::context> tls_;
  std::unique_ptr<PlainWs> plain_;
  std::unique_ptr<TlsWs> secure_;
  std::deque<std::string> frames_;
  bool closed_ = false;
  bool readerDone_ = false;
  std::optional<int> closeCode_;
};

}  // namespace corvo::server::test
