// The JSON value type used across the host, the bridge and the stores.
#pragma once

#include <nlohmann/json.hpp>

namespace corvo {
using Json = nlohmann::json;
}
