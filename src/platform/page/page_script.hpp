// The page's end of the bridge, with the drag-region and link handlers (page_bridge.js).
#pragma once

#include <string>

namespace corvo::platform {

const std::string& pageBridgeScript();

}  // namespace corvo::platform
