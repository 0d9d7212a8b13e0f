// The "plugin:window|..." commands: minimize, close, startDragging, toggleMaximize, each
// given {label} and answering null. They arrive on the core thread and are carried out on
// the GTK thread in the order received; a command completes once the window has done it.
#pragma once

#include <memory>

#include "host/command_router.hpp"
#include "platform/gtk/main_window.hpp"

namespace corvo::platform {

// `window` is looked at only on the GTK thread; once it is gone the commands fail.
void addWindowCommands(host::CommandRouter& router, std::weak_ptr<MainWindow> window);

}  // namespace corvo::platform
