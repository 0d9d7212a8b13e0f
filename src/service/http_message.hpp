// What one HTTP exchange of the service client consists of: the request, the answer, and the
// transport failure that stands in for an answer when none arrived.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvo::service {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";  // GET, POST, PUT, DELETE, ...
  std::string url;             // absolute http:// or https:// address
  HttpHeaders headers;
  std::optional<std::string> body;           // absent: no body and no Content-Length
  std::chrono::milliseconds timeout{50000};  // from the start until the answer is complete
};

struct HttpResponse {
  unsigned status = 0;
  HttpHeaders headers;
  std::string body;

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

// Why no answer arrived. The kinds are what callers tell apart when choosing a message.
enum class TransportFailureKind {
  badAddress,   // the address could not be used (unknown scheme, malformed)
  unreachable,  // name resolution or connection failed
  tls,          // handshake failed: certificate not trusted, wrong host name, ...
  brokenOff,    // the connection closed or reset before the answer was complete
  timeout,      // the request's time-out ran out
  tooLarge,     // the answer exceeded the body limit
  protocol,     // the answer was not valid HTTP/1.1
};

struct TransportFailure {
  TransportFailureKind kind;
  std::string text;  // a description for the diagnostic log
};

// Either an answer (of any status) or a transport failure.
class HttpOutcome {
 public:
  // Only for containers that need a default (futures); it reads as a failure.
  HttpOutcome() : value_(TransportFailure{TransportFailureKind::protocol, "no outcome"}) {}
  HttpOutcome(HttpResponse r) : value_(std::move(r)) {}
  HttpOutcome(TransportFailure f) : value_(std::move(f)) {}

  bool ok() const { return std::holds_alternative<HttpResponse>(value_); }
  const HttpResponse& response() const { return std::get<HttpResponse>(value_); }
  HttpResponse& response() { return std::get<HttpResponse>(value_); }
  const TransportFailure& failure() const { return std::get<TransportFailure>(value_); }

 private:
  std::variant<HttpResponse, TransportFailure> value_;
};

const char* kindName(TransportFailureKind kind);

}  // namespace corvo::service
