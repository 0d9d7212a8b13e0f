/*
 * Registers minimize, close, startDragging and toggleMaximize under "plugin:window|", each
 * ignoring its arguments and succeeding with null.
 */
#include "platform/headless/window_commands.hpp"

namespace corvo::platform {

void addHeadlessWindowCommands(host::CommandRouter& router) {
  for (const char* op : {"minimize", "close", "startDragging", "toggleMaximize"}) {
    router.addCommand(std::string("plugin:window|") + op,
                      [](Json) -> boost::asio::awaitable<host::CommandResult> {
                        co_return host::CommandResult::success(nullptr);
                      });
  }
}

}  // namespace corvo::platform
