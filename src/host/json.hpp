// The JSON value type used across the host, the bridge and the stores.
#pragma once

#include <nlohmann/json.hpp>

namespace corvo {
// Insertion-ordered: event payloads and records go out with their fields in a fixed order.
using Json = nlohmann::ordered_json;
}  // namespace corvo
