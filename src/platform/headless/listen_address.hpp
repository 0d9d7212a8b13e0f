// The --listen value of headless mode: loopback only, so the served page and bridge are never
// reachable from another machine.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvo::platform {

// Parses "127.0.0.1:PORT" (PORT 0..65535; 0 = any free port) and returns PORT. Any other host
// or a malformed value throws std::invalid_argument with a text naming the problem.
std::uint16_t parseListenAddress(std::string_view listen);

}  // namespace corvo::platform
