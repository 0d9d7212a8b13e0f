#include "service/http_address.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace corvo::service {

namespace {

bool needsEscape(unsigned char c) {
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
  std::string text = escapeLoose(url);
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view& u = *parsed;
  HttpAddress a;
  std::string scheme(u.scheme());
  for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (scheme == "https") {
    a.secure = true;
  } else if (scheme != "http") {
    return std::nullopt;
  }
  if (!u.has_authority() || u.encoded_host().empty() || u.has_userinfo()) return std::nullopt;
  a.host = std::string(u.encoded_host_address());
  std::string defaultPort = a.secure ? "443" : "80";
  a.port = u.has_port() && !u.port().empty() ? std::string(u.port()) : defaultPort;
  a.hostField = std::string(u.encoded_host());
  if (a.port != defaultPort) a.hostField += ":" + a.port;
  a.target = std::string(u.encoded_path());
  if (a.target.empty()) a.target = "/";
  if (u.has_query()) a.target += "?" + std::string(u.encoded_query());
  return a;
}

}  // namespace corvo::service
