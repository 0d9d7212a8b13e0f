// Placeholder until the loopback backend lands.
#include <iostream>

#include "platform/backend.hpp"

namespace corvo::platform {

int runHeadless(HostContext&, const std::string&) {
  std::cerr << "corvo-chat: headless mode is not built yet\n";
  return 2;
}

}  // namespace corvo::platform
