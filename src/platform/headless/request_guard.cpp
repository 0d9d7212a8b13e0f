/*
 * Checks a headless request in a fixed order: Host first, then the access token from the query or
 * the cookie, then Origin for upgrades only. The first failed step returns a refusal Verdict. A
 * valid query token also marks setCookie, so the caller can answer with setCookieValue and later
 * requests can rely on the cookie alone.
 */
#include "platform/headless/request_guard.hpp"

#include "platform/headless/access_token.hpp"

namespace corvo::platform {

namespace {

// Only spaces and tabs are stripped, which is what surrounds pairs inside a Cookie header.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

RequestGuard::RequestGuard(std::uint16_t port, std::string token)
    : port_(port), token_(std::move(token)), cookieName_("corvo_token_" + std::to_string(port)) {}

std::string RequestGuard::setCookieValue() const {
  return cookieName_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

std::optional<std::string_view> RequestGuard::cookieToken(
    const std::vector<std::string_view>& headers) const {
  // Each header is split at ';' and pairs without '=' are skipped. The first pair whose trimmed
  // name equals cookieName_ wins: for port 8080, "a=1; corvo_token_8080 = x" yields "x".
  for (std::string_view header : headers) {
    while (!header.empty()) {
      const auto semi = header.find(';');
      const std::string_view pair = trim(header.substr(0, semi));
      header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
      const auto eq = pair.find('=');
      if (eq == std::string_view::npos) continue;
      if (trim(pair.substr(0, eq)) == cookieName_) return trim(pair.substr(eq + 1));
    }
  }
  return std::nullopt;
}

Verdict RequestGuard::check(const RequestFacts& request) const {
  const std::string port = std::to_string(port_);
  const std::string numericHost = "127.0.0.1:" + port;
  const std::string namedHost = "localhost:" + port;
  if (!request.host || (*request.host != numericHost && *request.host != namedHost)) {
    return {false, "forbidden: unexpected Host", false};
  }

  bool setCookie = false;
  bool tokenOk = false;
  // A matching query token wins over any cookie. A query token that fails the comparison falls
  // through to the cookie check.
  if (request.queryToken && tokensEqual(token_, *request.queryToken)) {
    tokenOk = true;
    setCookie = true;
  } else if (auto fromCookie = cookieToken(request.cookieHeaders)) {
    tokenOk = tokensEqual(token_, *fromCookie);
  }
  if (!tokenOk) return {false, "forbidden: missing or wrong access token", false};

  if (request.upgrade) {
    const std::string served = "http://" + std::string(*request.host);
    if (!request.origin || *request.origin != served) {
      return {false, "forbidden: unexpected Origin", false};
    }
  }
  return {true, {}, setCookie};
}

}  // namespace corvo::platform
