/*
 * UTF-8 helpers over string views. isValidUtf8 decodes each sequence strictly. Counting, prefixing
 * and splitting only check which bytes are continuation bytes (10xxxxxx), so they rely on valid
 * input. splitCodePoints cuts by taking prefixCodePoints pieces until nothing is left.
 */
#include "utf8_text.hpp"

#include <algorithm>

namespace corvo::server {
namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0U) == 0x80U; }

// Length of the sequence starting at `i`, or 0 when it is not valid UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included).
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  char32_t cp = 0;
  // The lead byte's high bits give the sequence length, and its low bits start the code point; a
  // continuation byte or 0xF8 and above in lead position is invalid.
  if (c < 0x80U) return 1;
  if ((c & 0xE0U) == 0xC0U) {
    len = 2;
    cp = c & 0x1FU;
  } else if ((c & 0xF0U) == 0xE0U) {
    len = 3;
    cp = c & 0x0FU;
  } else if ((c & 0xF8U) == 0xF0U) {
    len = 4;
    cp = c & 0x07U;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto n = static_cast<unsigned char>(s[i + k]);
    if (!isContinuation(n)) return 0;
    cp = (cp << 6U) | (n & 0x3FU);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, e.g. C0 80 decodes to 0, below the 0x80 minimum for two bytes, and
  // encoded surrogates such as ED A0 80 (U+D800).
  if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = sequenceLength(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::size_t countCodePoints(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return !isContinuation(static_cast<unsigned char>(c));
  }));
}

std::string_view prefixCodePoints(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  // The cut falls just before the lead byte of code point number count+1; count 0 on non-empty
  // text gives an empty view.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isContinuation(static_cast<unsigned char>(text[i]))) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

std::vector<std::string> splitCodePoints(std::string_view text, std::size_t size) {
  std::vector<std::string> pieces;
  // A size of 0 would give empty prefixes and loop forever, so it is raised to 1.
  size = std::max<std::size_t>(size, 1);
  while (!text.empty()) {
    const std::string_view piece = prefixCodePoints(text, size);
    pieces.emplace_back(piece);
    text.remove_prefix(piece.size());
  }
  return pieces;
}

std::string_view trimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  // Empty or all-whitespace text gives an empty view; only ASCII whitespace is trimmed.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace corvo::server
