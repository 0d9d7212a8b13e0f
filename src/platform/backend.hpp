// What a platform backend (the GTK window, or the loopback server for headless use) receives
// from the host, and the entry points of the two backends.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <string>
#include <vector>

#include "host/app_config.hpp"
#include "host/asset_table.hpp"
#include "host/bridge.hpp"
#include "host/command_router.hpp"

namespace corvo::platform {

struct HostContext {
  const host::InstallSettings& settings;
  // Backends add their window commands here before the page loads.
  host::CommandRouter& router;
  host::Bridge& bridge;
  const host::AssetTable& assets;
  boost::asio::any_io_executor core;
  // The script the page must run before any of its own: the bridge object, the drag region
  // and the link handler. Backends prepend their transport to it.
  const std::string& pageScript;
};

// Runs the window until it closes; returns the process exit status. `args` is the whole
// command line, forwarded to a running instance when there is one.
int runWindow(HostContext& ctx, const std::vector<std::string>& args);

// Serves the page and the bridge on loopback until SIGINT/SIGTERM; returns the exit status.
// `listen` is "127.0.0.1:PORT" (port 0 picks a free one).
int runHeadless(HostContext& ctx, const std::string& listen);

}  // namespace corvo::platform
