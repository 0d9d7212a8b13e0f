// A loopback HTTP/1.1 server for tests that answers each request the way the test tells it
// to: a chosen status and raw body, a huge body, a reset in the middle of the body, a redirect,
// or no answer at all. Runs on its own thread; optionally speaks TLS.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvo::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hasBody = false;    // a Content-Length or chunked body was announced
  int connection = 0;      // which accepted connection carried it (1, 2, ...)
  std::string serverName;  // the TLS server name the client asked for

  std::optional<std::string> header(const std::string& name) const;
};

struct FaultReply {
  enum class Mode {
    answer,         // status, headers and body, connection kept open
    answerClose,    // the same with "Connection: close", then closed
    resetMidBody,   // announces the body, sends half of it, then resets the connection
    closeNoAnswer,  // closes the connection without answering
    neverAnswer,    // keeps the connection open and says nothing
    raw,            // sends the body as the whole answer, then closes
  };
  Mode mode = Mode::answer;
  unsigned status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t repeatBody = 1;  // the body is sent this many times (huge bodies)

  static FaultReply json(std::string body, unsigned status = 200);
};

class FaultServer {
 public:
  using Handler = std::function<FaultReply(const ReceivedRequest&)>;

  // With a TLS context the server speaks HTTPS only.
  explicit FaultServer(Handler handler, std::shared_ptr<boost::asio::ssl::context> tls = nullptr);
  ~FaultServer();

  unsigned short port() const { return port_; }
  std::string base(const std::string& host = "127.0.0.1") const;

  std::vector<ReceivedRequest> requests() const;
  int connectionsAccepted() const;
  void setHandler(Handler handler);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  unsigned short port_ = 0;
  std::thread thread_;
};

}  // namespace corvo::testing
