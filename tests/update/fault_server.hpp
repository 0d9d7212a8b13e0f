// A loopback HTTP/1.1 server for update-check tests: answers each request as the test's
// handler says, including not at all, and records what it was asked. Speaks HTTPS when given
// a TLS context.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvo::testing {

struct FaultRequest {
  std::string method;
  std::string target;
  std::string accept;  // the Accept header
};

struct FaultReply {
  enum class Mode {
    answer,  // a complete answer
    silent,  // read the request, then never write; the connection stays open
    hangUp,  // close the connection without a word
  };
  Mode mode = Mode::answer;
  unsigned status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  static FaultReply json(unsigned status, std::string body) {
    return {Mode::answer, status, std::move(body), {{"Content-Type", "application/json"}}};
  }
  static FaultReply other(Mode mode) { return {mode, 0, {}, {}}; }
};

class FaultServer {
 public:
  using Handler = std::function<FaultReply(const FaultRequest&)>;

  explicit FaultServer(Handler handler, std::shared_ptr<boost::asio::ssl::context> tls = nullptr);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  // "http://127.0.0.1:PORT" (https with TLS; `host` instead of 127.0.0.1 when given)
  // followed by `pathAndQuery`.
  std::string url(const std::string& pathAndQuery, const std::string& host = "127.0.0.1") const;
  std::vector<FaultRequest> requests() const;

 private:
  boost::asio::awaitable<void> serveOne(boost::asio::ip::tcp::socket socket);
  template <typename Stream>
  boost::asio::awaitable<void> exchange(Stream& stream);

  Handler handler_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  mutable std::mutex mutex_;
  std::vector<FaultRequest> requests_;
  std::thread thread_;
};

}  // namespace corvo::testing
