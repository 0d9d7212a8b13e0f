// RFC 3339 date-time parsing (the "date-time" production: full date, "T", time of day with
// optional fraction, "Z" or a numeric offset), with a reason when the text is not one.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvo::host {

struct Rfc3339Parse {
  // The instant in UTC. Microseconds keep the years 0000-9999 in range; finer fractions are
  // dropped.
  std::optional<std::chrono::sys_time<std::chrono::microseconds>> time;
  std::string error;
};

// "T" and "Z" may be lower case, and a space may separate date and time, as RFC 3339
// permits. A leap second (":60") is accepted and counts as the following second.
Rfc3339Parse parseRfc3339(std::string_view text);

}  // namespace corvo::host
