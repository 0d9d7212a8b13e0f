// An absolute http/https address taken apart into what a connection and a request line need.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvo::service {

struct HttpAddress {
  bool secure = false;    // https
  std::string host;       // for name resolution, SNI and certificate checks (no brackets)
  std::string port;       // explicit or the scheme's default
  std::string hostField;  // the Host header: host, with ":port" when not the default
  std::string target;     // path and query, at least "/"

  // Connections are shared between requests with the same key.
  std::string poolKey() const { return (secure ? "https://" : "http://") + hostField; }
};

// Characters a browser would escape in an address (non-ASCII bytes, spaces, quotes, angle
// brackets, ...) are percent-encoded first, so a path built from service data still parses.
std::optional<HttpAddress> parseHttpAddress(std::string_view url);

}  // namespace corvo::service
