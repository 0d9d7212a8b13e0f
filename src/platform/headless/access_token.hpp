// The secret that every headless request must carry: without it, any local process (or a web
// page in the user's browser) could drive the client through its loopback port.
#pragma once

#include <string>
#include <string_view>

namespace corvo::platform {

// 128 random bits from the system's CSPRNG, as 32 lowercase hex characters.
std::string newAccessToken();

// Constant-time comparison, so response timing does not reveal how much of a guess matched.
bool tokensEqual(std::string_view expected, std::string_view given);

}  // namespace corvo::platform
