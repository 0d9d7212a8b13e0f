#include "service/http_address.hpp"

#include <boost/url/authority_view.hpp>
#include <boost/url/parse.hpp>

namespace corvo::service {

namespace {

bool needsEscape(unsigned char c) {
  // Control bytes, space, DEL and every byte of a multi-byte UTF-8 sequence fall in these ranges.
  if (c <= 0x20 || c >= 0x7f) return true;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '`':
    case '{':
    case '}':
    case '|':
    case '\\':
    case '^':
      return true;
    default:
      return false;
  }
}

std::string escapeLoose(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    // '%' is not in the escape set, so an already encoded "%20" passes through unchanged.
    if (needsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::optional<HttpAddress> parseHttpAddress(std::string_view url) {
  // Only the scheme and authority are parsed strictly; the path and query go out as the
  // caller wrote them (a browser too sends "[" and "]" in a query unescaped).
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  std::string scheme(url.substr(0, schemeEnd));
  for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  HttpAddress a;
  if (scheme == "https") {
    a.secure = true;
  } else if (scheme != "http") {
    return std::nullopt;
  }
  std::string_view rest = url.substr(schemeEnd + 3);
  const auto cut = rest.find_first_of("/?#");
  auto authority = boost::urls::parse_authority(rest.substr(0, cut));
  if (!authority || authority->has_userinfo() || authority->encoded_host().empty()) {
    return std::nullopt;
  }
  a.host = std::string(authority->encoded_host_address());
  const std::string defaultPort = a.secure ? "443" : "80";
  // An empty port, as in "host:", falls back to the scheme's default too.
  a.port = authority->has_port() && !authority->port().empty() ? std::string(authority->port())
                                                               : defaultPort;
  a.hostField = std::string(authority->encoded_host());
  if (a.port != defaultPort) a.hostField += ":" + a.port;
  std::string_view target = cut == std::string_view::npos ? "" : rest.substr(cut);
  // The fragment stays local and is never part of the target.
  target = target.substr(0, target.find('#'));
  a.target = escapeLoose(target);
  if (a.target.empty() || a.target.front() == '?') a.target = "/" + a.target;
  return a;
}

}  // namespace corvo::service
