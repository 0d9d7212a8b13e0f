// Times are stored and answered as milliseconds since 1970-01-01 UTC.
#pragma once

#include <chrono>
#include <cstdint>

namespace corvo::server {

inline std::int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace corvo::server
