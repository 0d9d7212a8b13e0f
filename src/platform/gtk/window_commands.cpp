/*
 * Registers four window commands with the router. Each is a coroutine that checks the label on the
 * calling side and then awaits onGtk to run one MainWindow member on the GTK thread.
 */
#include "platform/gtk/window_commands.hpp"

#include <utility>

#include "host/app_config.hpp"
#include "platform/gtk/gtk_dispatch.hpp"

namespace corvo::platform {

using corvo::Json;
using host::CommandResult;

void addWindowCommands(host::CommandRouter& router, std::weak_ptr<MainWindow> window) {
  using Op = CommandResult (MainWindow::*)();
  // A table of member pointers lets one lambda body serve every command.
  const std::pair<const char*, Op> ops[] = {
      {"minimize", &MainWindow::minimize},
      {"close", &MainWindow::close},
      {"startDragging", &MainWindow::startDragging},
      {"toggleMaximize", &MainWindow::toggleMaximize},
  };
  for (const auto& [name, op] : ops) {
    router.addCommand(std::string("plugin:window|") + name,
                      [window, op](Json args) -> boost::asio::awaitable<CommandResult> {
                        const std::string label = host::requireStringArg(args, "label");
                        // Any label other than kWindowLabel fails at once, without involving the
                        // GTK thread.
                        if (label != host::BuildConfig::kWindowLabel) {
                          co_return CommandResult::failure("window " + label + " not found");
                        }
                        co_return co_await onGtk([window, op]() -> CommandResult {
                          // The weak pointer is locked only inside the GTK task, so a closed
                          // window yields a failure instead of a dangling call.
                          auto w = window.lock();
                          if (!w) return CommandResult::failure("window main is closed");
                          return ((*w).*op)();
                        });
                      });
  }
}

}  // namespace corvo::platform
