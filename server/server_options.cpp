/*
 * Parses command-line durations and listen addresses into typed values, returning nullopt rather
 * than throwing for any malformed text.
 */
#include "server_options.hpp"

#include <charconv>
#include <limits>

namespace corvo::server {

std::optional<Millis> parseDuration(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts no leading '+' or whitespace, so "+5s" and " 5s" fail; the sign check
  // rejects "-5s".
  if (ec != std::errc() || end == text.data() || value < 0) return std::nullopt;
  const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  std::int64_t scale = 0;
  if (unit == "ms") {
    scale = 1;
  } else if (unit.empty() || unit == "s") {
    scale = 1000;
  } else if (unit == "m") {
    scale = 60'000;
  } else if (unit == "h") {
    scale = 3'600'000;
  } else if (unit == "d") {
    scale = 86'400'000;
  } else {
    return std::nullopt;
  }
  // Overflow guard: with "d", any value above INT64_MAX / 86400000 returns nullopt instead of
  // wrapping.
  if (value > std::numeric_limits<std::int64_t>::max() / scale) return std::nullopt;
  return Millis(value * scale);
}

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
  // Splitting at the last colon turns "[::1]:8080" into "[::1]" and "8080"; a leading colon (empty
  // host) is rejected.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view portText = text.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The end check rejects trailing text such as "80x"; port 0 is accepted.
  if (ec != std::errc() || end != portText.data() + portText.size() || portText.empty() ||
      port > 65535) {
    return std::nullopt;
  }
  return ListenAddress{std::string(host), static_cast<unsigned short>(port)};
}

}  // namespace corvo::server
