// The endpoint operations the views call directly, as bridge commands "api|NAME" whose
// arguments are the operation's parameters by name. A command answers the whole envelope,
// or fails with the ApiError as {code?, message}.
#pragma once

#include "host/command_router.hpp"
#include "service/api_client.hpp"

namespace corvo::service {

void addApiCommands(host::CommandRouter& router, ApiClient& api);

}  // namespace corvo::service
