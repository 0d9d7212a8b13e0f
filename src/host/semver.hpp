// A SemVer 2.0 version: strict parsing, the normalised text form, and a total order that
// follows SemVer precedence and then breaks ties on the build metadata.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvo::host {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers after "-"
  std::vector<std::string> build;       // dot-separated identifiers after "+"

  std::string toString() const;
};

// Precedence as SemVer 2.0 defines it (build metadata ignored).
std::strong_ordering comparePrecedence(const SemVer& a, const SemVer& b);

// Precedence first; versions that differ only in build metadata are then ordered by it
// (identifiers compared like pre-release ones, fewer identifiers first), so they never
// count as equal unless their text is the same.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
bool operator==(const SemVer& a, const SemVer& b);

// Either a version or the reason the text is not one.
struct SemVerParse {
  std::optional<SemVer> version;
  std::string error;
};

// The whole text must be a version; no prefix, no surrounding white space.
SemVerParse parseSemVer(std::string_view text);

}  // namespace corvo::host
