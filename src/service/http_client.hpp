// The service client's HTTP/1.1 transport: one request at a time per connection, many
// requests at once, idle connections kept and reused per scheme, host and port.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/http_message.hpp"

namespace corvo::service {

struct HttpClientOptions {
  // Trusted besides the system store (a self-hosted service with its own authority).
  std::optional<std::filesystem::path> extraAuthority;
  // A larger answer body is a transport failure, so a runaway service cannot exhaust memory.
  std::size_t bodyLimit = 16 * 1024 * 1024;
  std::size_t idlePerHost = 4;
  // Servers drop idle connections after a while; older ones are not worth trying.
  std::chrono::seconds idleLimit{30};
};

class HttpClient {
 public:
  // Throws std::runtime_error when the extra authority cannot be loaded.
  explicit HttpClient(boost::asio::any_io_executor executor, HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one request and reads its answer; redirects are returned, not followed. Never
  // throws: every failure comes back as a TransportFailure. The client must outlive the call.
  boost::asio::awaitable<HttpOutcome> request(HttpRequest request);

  struct Connection;

 private:
  std::unique_ptr<Connection> takeIdle(const std::string& key);
  void putIdle(std::unique_ptr<Connection> connection);

  boost::asio::any_io_executor executor_;
  HttpClientOptions options_;
  boost::asio::ssl::context tls_;
  // Guarded because a client may also serve coroutines on a multi-threaded pool.
  std::mutex idleMutex_;
  std::map<std::string, std::vector<std::unique_ptr<Connection>>> idle_;
};

}  // namespace corvo::service
