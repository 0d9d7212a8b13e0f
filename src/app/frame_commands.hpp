// The "frame|..." commands: the page announcing itself and reporting its route and width.
#pragma once

#include <functional>

#include "app/layout_flags.hpp"
#include "host/command_router.hpp"

namespace corvo::app {

struct FrameHooks {
  // The mirrors of the stores that exist, by name ("session", "chat"); null when absent.
  std::function<Json()> sessionSnapshot;
  std::function<Json()> chatSnapshot;
  // Runs after each `frame|ready` has been answered (the session start-up sequence).
  std::function<void()> onReady;
};

void addFrameCommands(host::CommandRouter& router, LayoutFlags& flags, FrameHooks hooks);

}  // namespace corvo::app
