// Builds without the GTK backend (CORVO_WITH_GTK=OFF) have only the headless mode.
#include <iostream>

#include "platform/backend.hpp"

namespace corvo::platform {

int runWindow(HostContext&, const std::vector<std::string>&) {
  std::cerr << "corvo-chat: this build has no window; start it with --headless\n";
  return 2;
}

}  // namespace corvo::platform
