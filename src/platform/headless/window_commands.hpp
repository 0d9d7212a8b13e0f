// Headless mode has no window: its window operations succeed and do nothing, so the same page
// runs unchanged in a browser.
#pragma once

#include "host/command_router.hpp"

namespace corvo::platform {

void addHeadlessWindowCommands(host::CommandRouter& router);

}  // namespace corvo::platform
