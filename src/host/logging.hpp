// Two logs: the diagnostic console (the stores' fixed Chinese texts, warnings of the request
// pipeline), a stderr sink by default; and the host's own log, which has no sink unless
// CORVO_HOST_LOG is set, so its load warnings stay as quiet as users expect.
#pragma once

#include <spdlog/logger.h>

namespace corvo::host {

// Makes the diagnostic console the default logger. Call once at start.
void setUpLogging();

spdlog::logger& hostLog();

}  // namespace corvo::host
