// Decides whether a headless HTTP request or WebSocket upgrade may be served: the access token
// (query or cookie), a loopback Host naming our port (against DNS rebinding) and, for the
// bridge upgrade, an Origin equal to the served origin (against other pages in the browser).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvo::platform {

struct RequestFacts {
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> queryToken;  // the "token" query parameter, decoded
  std::vector<std::string_view> cookieHeaders;
  bool upgrade = false;
};

struct Verdict {
  bool allowed = false;
  std::string refusal;     // short text for the 403 answer when not allowed
  bool setCookie = false;  // the query carried the valid token: trade it for the cookie
};

class RequestGuard {
 public:
  RequestGuard(std::uint16_t port, std::string token);

  Verdict check(const RequestFacts& request) const;

  // The cookie name carries the port: cookies are shared between ports of one host, and two
  // headless instances must not overwrite each other's token.
  const std::string& cookieName() const { return cookieName_; }
  // The Set-Cookie value that lets the page drop the token from later requests.
  std::string setCookieValue() const;

 private:
  std::optional<std::string_view> cookieToken(const std::vector<std::string_view>& headers) const;

  std::uint16_t port_;
  std::string token_;
  std::string cookieName_;
};

}  // namespace corvo::platform
