/*
 * Turns a Beast request into an ApiRequest. The target must parse as origin form; segments and
 * query pairs are copied decoded and in order, the bearer comes from Authorization, and baseUrl
 * comes from publicUrl, a vetted Host header or the fallback host.
 */
#include "api_request.hpp"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace corvo::server {

namespace http = boost::beast::http;

// A linear scan in request order, so a repeated parameter yields its first value.
const std::string* ApiRequest::queryValue(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return &value;
  }
  return nullptr;
}

namespace {

bool isPlainHost(std::string_view host) {
  // Host ends up inside addresses the service hands out: letters, digits and the punctuation
  // of names, IPv4, [IPv6] and ports only.
  return !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
    // Any other byte, such as '/', '@', a space or a non-ASCII byte, rejects the whole header, and
    // parseApiRequest then uses fallbackHost.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '[' || c == ']';
  });
}

std::string bearerOf(std::string_view header) {
  constexpr std::string_view kPrefix = "bearer ";
  // The prefix is matched case-insensitively and something must follow it: "Bearer  abc " gives
  // "abc", while "Bearer " alone or "Basic x" gives an empty token.
  if (header.size() <= kPrefix.size()) return {};
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != kPrefix[i]) return {};
  }
  header.remove_prefix(kPrefix.size());
  while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
  while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
  return std::string(header);
}

}  // namespace

std::optional<ApiRequest> parseApiRequest(const http::request<http::string_body>& request,
                                          std::string_view scheme, std::string_view fallbackHost,
                                          std::string_view publicUrl) {
  const auto target = boost::urls::parse_origin_form(request.target());
  if (!target) return std::nullopt;
  ApiRequest api;
  api.method = request.method();
  for (const auto segment : target->segments()) api.segments.emplace_back(segment);
  // Form encoding: the client writes a space in a query value as "+".
  for (const auto param : target->params(boost::urls::encoding_opts(true))) {
    // A key without '=' gets an empty value.
    api.query.emplace_back(param.key, param.has_value ? param.value : std::string());
  }
  api.body = request.body();
  if (const auto it = request.find(http::field::authorization); it != request.end()) {
    api.bearer = bearerOf(std::string_view(it->value().data(), it->value().size()));
  }
  if (!publicUrl.empty()) {
    api.baseUrl = std::string(publicUrl);
  } else {
    const auto host = request.find(http::field::host);
    std::string_view hostText = fallbackHost;
    if (host != request.end()) {
      const std::string_view given(host->value().data(), host->value().size());
      if (isPlainHost(given)) hostText = given;
    }
    api.baseUrl = std::string(scheme) + "://" + std::string(hostText);
  }
  while (!api.baseUrl.empty() && api.baseUrl.back() == '/') api.baseUrl.pop_back();
  return api;
}

}  // namespace corvo::server
