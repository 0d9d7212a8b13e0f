/*
 * Parses SemVer 2.0 text strictly into a SemVer, writes it back out and orders versions. The
 * Parser consumes the text in one pass: three dot-separated numbers, an optional '-' pre-release
 * list, then an optional '+' build list, and it fails on anything left over. Each step stores its
 * reason through setError and returns false, and run() wraps that reason together with the full
 * input text. Ordering compares the three numbers and then the pre-release identifiers through
 * compareIdentifiers; operator<=> adds the build identifiers as a last tie-breaker.
 */
#include "host/semver.hpp"

#include <algorithm>
#include <limits>

namespace corvo::host {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool isNumeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

std::string describe(char c) {
  // Printable ASCII is shown quoted; any other byte is shown as two lowercase hex digits, so a
  // newline reads as byte 0x0a.
  if (c >= 0x20 && c < 0x7f) return std::string("'") + c + "'";
  static const char* hex = "0123456789abcdef";
  const auto u = static_cast<unsigned char>(c);
  return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
}

// Numeric identifiers may be longer than any integer type; comparing them by length first
// (leading zeros removed) and then digit by digit orders them by value without overflow.
std::strong_ordering compareNumeric(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
    return s;
  };
  const auto sa = strip(a), sb = strip(b);
  if (sa.size() != sb.size()) return sa.size() <=> sb.size();
  // With equal lengths, comparing the digit strings as text gives numeric order, for example "19"
  // < "20".
  if (auto c = sa.compare(sb); c != 0) return c <=> 0;
  // Same value, different spelling (leading zeros, allowed only in build metadata).
  return a.compare(b) <=> 0;
}

std::strong_ordering compareIdentifier(std::string_view a, std::string_view b) {
  const bool na = isNumeric(a), nb = isNumeric(b);
  if (na && nb) return compareNumeric(a, b);
  // A numeric identifier always sorts before an alphanumeric one, so "1.0.0-1" < "1.0.0-alpha".
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;  // ASCII order
}

std::strong_ordering compareIdentifiers(const std::vector<std::string>& a,
                                        const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compareIdentifier(a[i], b[i]); c != 0) return c;
  }
  // When one list is a prefix of the other, the longer one is greater: "alpha" < "alpha.1".
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ".") + p;
  return out;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  SemVerParse run() {
    if (text_.empty()) return fail("empty text is not a version");
    SemVer v;
    if (!number("major", v.major) || !expect('.', "major") || !number("minor", v.minor) ||
        !expect('.', "minor") || !number("patch", v.patch))
      return fail();
    if (pos_ < text_.size() && text_[pos_] == '-') {
      ++pos_;
      if (!identifiers("pre-release", true, v.preRelease)) return fail();
    }
    if (pos_ < text_.size() && text_[pos_] == '+') {
      ++pos_;
      if (!identifiers("build metadata", false, v.build)) return fail();
    }
    if (pos_ < text_.size()) {
      return fail("unexpected character " + describe(text_[pos_]) + " at position " +
                  std::to_string(pos_ + 1) + " after the patch version");
    }
    return {std::move(v), {}};
  }

 private:
  // Called with no argument, it relies on the failing step having already stored its reason in
  // error_.
  SemVerParse fail(std::string why = {}) {
    if (!why.empty()) error_ = std::move(why);
    return {std::nullopt, "invalid version \"" + std::string(text_) + "\": " + error_};
  }

  bool setError(std::string why) {
    error_ = std::move(why);
    return false;
  }

  bool number(const char* part, std::uint64_t& out) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
    const std::string_view digits = text_.substr(start, pos_ - start);
    if (digits.empty()) {
      if (pos_ >= text_.size())
        return setError(std::string("unexpected end while reading the ") + part + " version");
      return setError("unexpected character " + describe(text_[pos_]) + " at position " +
                      std::to_string(pos_ + 1) + " in the " + part + " version");
    }
    // A lone "0" is allowed, but "01" is rejected before any value is computed.
    if (digits.size() > 1 && digits.front() == '0')
      return setError(std::string("the ") + part + " version has a leading zero");
    std::uint64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : digits) {
      const auto d = static_cast<std::uint64_t>(c - '0');
      // The bound is checked before multiplying, because value*10+d fits in 64 bits only if value
      // <= (max-d)/10. So 18446744073709551615 parses, and 18446744073709551616 is reported as too
      // large.
      if (value > (kMax - d) / 10)
        return setError(std::string("the ") + part + " version is too large");
      value = value * 10 + d;
    }
    out = value;
    return true;
  }

  bool expect(char c, const char* after) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    if (pos_ >= text_.size())
      return setError(std::string("unexpected end after the ") + after + " version, expected '" +
                      c + "'");
    return setError("unexpected character " + describe(text_[pos_]) + " at position " +
                    std::to_string(pos_ + 1) + " after the " + after + " version, expected '" + c +
                    "'");
  }

  // The pre-release part may end at "+"; the build part runs to the end. Only pre-release
  // numeric identifiers forbid leading zeros.
  bool identifiers(const char* part, bool preRelease, std::vector<std::string>& out) {
    for (;;) {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && isIdentifierChar(text_[pos_])) ++pos_;
      const std::string_view id = text_.substr(start, pos_ - start);
      if (id.empty()) {
        // If the next character cannot start an identifier, that character is reported. At the end
        // of the text, '.' or '+', the message is an empty identifier, so "1.0.0-" and
        // "1.0.0-a..b" both fail that way.
        if (pos_ < text_.size() && text_[pos_] != '.' && text_[pos_] != '+')
          return setError("unexpected character " + describe(text_[pos_]) + " at position " +
                          std::to_string(pos_ + 1) + " in the " + part);
        return setError(std::string("empty identifier in the ") + part);
      }
      // Build metadata keeps leading zeros, so "1.0.0+007" parses while "1.0.0-007" does not.
      if (preRelease && isNumeric(id) && id.size() > 1 && id.front() == '0')
        return setError("numeric identifier \"" + std::string(id) + "\" in the " + part +
                        " has a leading zero");
      out.emplace_back(id);
      if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        continue;
      }
      // Only the pre-release list may stop at '+', which hands over to the build list in run().
      if (pos_ < text_.size() && !(preRelease && text_[pos_] == '+'))
        return setError("unexpected character " + describe(text_[pos_]) + " at position " +
                        std::to_string(pos_ + 1) + " in the " + part);
      return true;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::string SemVer::toString() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Identifiers are stored without their dots and rejoined here; the numbers print without leading
  // zeros, which the parser already refuses.
  if (!preRelease.empty()) out += "-" + join(preRelease);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering comparePrecedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release sorts before the release with the same numbers.
  if (a.preRelease.empty() != b.preRelease.empty())
    return a.preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // Two empty lists compare equal here, because compareIdentifiers on empty vectors reduces to 0
  // <=> 0.
  return compareIdentifiers(a.preRelease, b.preRelease);
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = comparePrecedence(a, b); c != 0) return c;
  // Build metadata uses the same identifier rules, so "1.0.0+001" orders before "1.0.0+1": their
  // values are equal, so the spelling decides.
  return compareIdentifiers(a.build, b.build);
}

bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }

SemVerParse parseSemVer(std::string_view text) { return Parser(text).run(); }

}  // namespace corvo::host
