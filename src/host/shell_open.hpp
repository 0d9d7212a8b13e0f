// Hands an address to the desktop's default handler (xdg-open), for the schemes the page may
// open: http, https, mailto and tel. Anything else is refused: the address comes from content
// the service provides.
#pragma once

#include <string>

#include "host/command_router.hpp"

namespace corvo::host {

bool isOpenableAddress(const std::string& address);

// Starts the handler without a shell; throws with a clear text when refused or not started.
void openWithSystem(const std::string& address);

void addShellCommands(CommandRouter& router);

}  // namespace corvo::host
