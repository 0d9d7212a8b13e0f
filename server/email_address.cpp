/*
 * Accepts an address of 3 to 254 bytes of valid UTF-8 with exactly one '@' that has text on both
 * sides, no space, control byte or listed header punctuation, and a domain that neither starts nor
 * ends with a dot nor holds two dots in a row.
 */
#include "email_address.hpp"

#include "utf8_text.hpp"

namespace corvo::server {

bool isPlausibleEmail(std::string_view address) {
  if (address.size() < 3 || address.size() > 254 || !isValidUtf8(address)) return false;
  const auto at = address.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size() ||
      address.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  for (const char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '<' || c == '>' || c == '"' || c == ',' || c == ';' ||
        c == '(' || c == ')' || c == '\\') {
      return false;
    }
  }
  const std::string_view domain = address.substr(at + 1);
  return domain.front() != '.' && domain.back() != '.' &&
         domain.find("..") == std::string_view::npos;
}

}  // namespace corvo::server
