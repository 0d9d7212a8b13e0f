#include "platform/headless/listen_address.hpp"

#include <charconv>
#include <stdexcept>
#include <string>

namespace corvo::platform {

std::uint16_t parseListenAddress(std::string_view listen) {
  const auto colon = listen.rfind(':');
  if (colon == std::string_view::npos) {
    throw std::invalid_argument("--listen must be 127.0.0.1:PORT, got \"" + std::string(listen) +
                                "\"");
  }
  const std::string_view host = listen.substr(0, colon);
  const std::string_view portText = listen.substr(colon + 1);
  if (host != "127.0.0.1") {
    throw std::invalid_argument("--listen: headless mode binds 127.0.0.1 only, not \"" +
                                std::string(host) + "\"");
  }
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
  // The end check rejects trailing text such as "80x", and from_chars rejects signs. "70000"
  // parses but fails the range test.
  if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() ||
      value > 65535) {
    throw std::invalid_argument("--listen: \"" + std::string(portText) +
                                "\" is not a port number (0-65535)");
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace corvo::platform
