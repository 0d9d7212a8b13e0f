// The update check the page asks for with `app://update`: one fresh request to the update
// server per check, answered with exactly one event. Nothing is ever downloaded, so
// `app://update-install` is accepted and ignored.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host/app_config.hpp"
#include "host/command_router.hpp"
#include "host/json.hpp"
#include "host/update_outcome.hpp"
#include "host/update_platform.hpp"

namespace corvo::host {

// No limit is asked for, but a server that accepts and never answers must not hold a check
// open for the whole run; a real manifest arrives in well under a second.
inline constexpr std::chrono::milliseconds kUpdateCheckLimit{30'000};
// A manifest is a few kilobytes even with long notes; anything larger is not one.
inline constexpr std::size_t kManifestBodyLimit = 1024 * 1024;

struct UpdateCheckSettings {
  std::string address;  // the manifest address; placeholders are expanded per check
  std::optional<std::filesystem::path> caFile;
  std::string currentVersion = BuildConfig::kVersion;
  UpdatePlatform platform = buildPlatform();
  std::chrono::milliseconds limit = kUpdateCheckLimit;  // from sending until the whole answer
  std::size_t bodyLimit = kManifestBodyLimit;
};

UpdateCheckSettings updateCheckSettings(const InstallSettings& installation);

// Hands an event to the page (Bridge::emit); called from a worker thread.
using UpdateEmitter = std::function<void(std::string event, Json payload)>;

// One check on the calling coroutine's executor (a strand, if the executor has several
// threads). Never throws: every failure becomes the ERROR status.
boost::asio::awaitable<UpdateEvent> checkForUpdate(UpdateCheckSettings settings);

// Listens for `app://update` for the rest of the run; each check runs on a strand of
// `workers`, independent of any other.
void addUpdateCheck(CommandRouter& router, UpdateEmitter emit, UpdateCheckSettings settings,
                    boost::asio::any_io_executor workers);

}  // namespace corvo::host
