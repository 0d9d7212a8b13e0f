// corvo-chat: the desktop client's one process.
#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <boost/asio/strand.hpp>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/client_stores.hpp"
#include "app/frame_commands.hpp"
#include "app/layout_flags.hpp"
#include "host/app_config.hpp"
#include "host/asset_table.hpp"
#include "host/bridge.hpp"
#include "host/command_router.hpp"
#include "host/core_runtime.hpp"
#include "host/key_value_store.hpp"
#include "host/logging.hpp"
#include "host/shell_open.hpp"
#include "host/store_commands.hpp"
#include "host/update_check.hpp"
#include "platform/backend.hpp"
#include "platform/page/page_script.hpp"
#include "service/api_client.hpp"
#include "service/api_commands.hpp"
#include "service/stored_token.hpp"

namespace {

using namespace corvo;

// Parsed command-line options; setting options that are not given stay empty optionals in sources.
struct CommandLine {
  host::SettingSources sources;
  bool headless = false;
  std::string listen = "127.0.0.1:0";
};

}  // namespace

int main(int argc, char** argv) {
  host::setUpLogging();
  CLI::App cli{"CorvoAI desktop client"};
  // Arguments we do not know belong to the running instance (single-instance forwarding).
  cli.allow_extras();
  CommandLine cmd;
  // The callback fills the optional only when the option appears, so an absent option stays empty
  // for resolveSettings.
  auto opt = [&](const char* flag, std::optional<std::string>& into, const char* help) {
    cli.add_option_function<std::string>(
        flag, [&into](const std::string& v) { into = v; }, help);
  };
  opt("--api-base", cmd.sources.apiBase, "chat service API base address (CORVO_API_BASE)");
  opt("--ws-url", cmd.sources.wsUrl, "chat service WebSocket address (CORVO_WS_URL)");
  opt("--update-url", cmd.sources.updateUrl, "update manifest address (CORVO_UPDATE_URL)");
  opt("--homepage", cmd.sources.homepage, "product homepage address (CORVO_HOMEPAGE)");
  opt("--ca-file", cmd.sources.caFile, "extra certificate authority, PEM (CORVO_CA_FILE)");
  cli.add_flag("--headless", cmd.headless, "serve the client on loopback instead of a window");
  cli.add_option("--listen", cmd.listen, "headless address, 127.0.0.1:PORT (0 = any free port)");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // cli.exit prints the help or the error and returns the matching status, e.g. 0 for --help.
    return cli.exit(e);
  }

  host::InstallSettings settings;
  std::filesystem::path dataDir;
  try {
    cmd.sources.env = host::processEnv;
    cmd.sources.files = host::defaultSettingsFiles();
    settings = host::resolveSettings(cmd.sources);
    dataDir = host::dataFolder();
  } catch (const std::exception& e) {
    std::cerr << "corvo-chat: " << e.what() << '\n';
    // Exit status 2 marks a setup failure, here and for the API client below.
    return 2;
  }

  // All of argv, the program name included, is handed on to the window backend.
  std::vector<std::string> args(argv, argv + argc);
  int status = 0;
  {
    // Everything in this block is destroyed before main returns status.
    host::CoreRuntime runtime;
    host::CommandRouter router;
    host::Bridge bridge(runtime.core(), router);
    host::KeyValueStore store(
        dataDir, [&bridge](const std::string& path, const std::string& key, const Json& value) {
          Json payload = Json::object();
          payload["path"] = path;
          payload["key"] = key;
          payload["value"] = value;
          bridge.emit("store://change", std::move(payload));
        });
    // Store commands get the worker executor because every store call may block on the disk.
    host::addStoreCommands(router, store, runtime.workers());
    host::addShellCommands(router);
    host::addUpdateCheck(
        router,
        [&bridge](std::string event, Json payload) {
          bridge.emit(std::move(event), std::move(payload));
        },
        host::updateCheckSettings(settings), runtime.workers());
    app::LayoutFlags layout(
        [&bridge](const Json& changed) {
          bridge.emit("state://frame", {{"set", changed}});
        },
        settings.homepage);
    std::unique_ptr<service::ApiClient> api;
    std::unique_ptr<app::ClientStores> stores;
    // One strand: the core's store steps (token reads and writes) run in the order issued.
    auto storeStrand = boost::asio::make_strand(runtime.workers());
    try {
      service::ApiClientConfig apiConfig;
      apiConfig.baseUrl = settings.apiBase;
      apiConfig.extraAuthority = settings.caFile;
      service::ApiClientHooks apiHooks;
      // One strand: token reads finish in the order requests asked for them.
      apiHooks.getToken = service::storedToken(store, storeStrand);
      apiHooks.emit = [&bridge](std::string event, Json payload) {
        bridge.emit(std::move(event), std::move(payload));
      };
      apiHooks.currentRoutePath = [&layout] {
        // A route without a path reads as "/".
        return layout.route().value("path", std::string("/"));
      };
      api = std::make_unique<service::ApiClient>(runtime.core(), std::move(apiConfig),
                                                 std::move(apiHooks));
      // The stores share the storeStrand above, so their store steps run one at a time in the
      // order issued.
      stores = std::make_unique<app::ClientStores>(runtime.core(), storeStrand, settings, store,
                                                   *api, bridge, layout);
    } catch (const std::exception& e) {
      std::cerr << "corvo-chat: setting caFile: " << e.what() << '\n';
      return 2;
    }
    // Registered after the try, since api and stores are only non-null once it has succeeded.
    service::addApiCommands(router, *api);
    stores->addCommands(router);
    app::addFrameCommands(router, layout, stores->frameHooks());
    // A non-empty CORVO_ASSET_DIR serves the UI from that folder; unset or empty uses the embedded
    // table.
    const char* assetDir = std::getenv("CORVO_ASSET_DIR");
    const host::AssetTable assets = assetDir != nullptr && *assetDir != '\0'
                                        ? host::AssetTable::fromDirectory(assetDir)
                                        : host::AssetTable::embedded();

    platform::HostContext ctx{settings, router,         bridge,
                              assets,   runtime.core(), platform::pageBridgeScript()};
    try {
      status =
          cmd.headless ? platform::runHeadless(ctx, cmd.listen) : platform::runWindow(ctx, args);
    } catch (const std::exception& e) {
      std::cerr << "corvo-chat: the application failed to run: " << e.what() << '\n';
      status = 1;
    }
    // The runtime stops first, so no coroutine can change a store while saveAll writes it, and
    // suspended coroutines are destroyed while the store still exists.
    runtime.stop();
    // Store save failures are reported on stderr and do not change the exit status.
    store.saveAll();
  }
  return status;
}
