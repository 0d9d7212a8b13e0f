// How one update check ends: the single event it sends to the page, decided from the answer
// of the update server.
#pragma once

#include <string>
#include <string_view>

#include "host/json.hpp"
#include "host/semver.hpp"

namespace corvo::host {

inline constexpr const char* kUpdateAvailableEvent = "app://update-available";
inline constexpr const char* kUpdateStatusEvent = "app://update-status";
inline constexpr const char* kUpdateFetchFailed =
    "Could not fetch a valid release JSON from the remote";

struct UpdateEvent {
  std::string name;
  Json payload;
};

// {status: "UPTODATE", error: null}
UpdateEvent upToDate();
// {status: "ERROR", error: reason}
UpdateEvent updateFailed(std::string reason);

// The event for an answer that arrived: a status outside 200-299 is a failed fetch, 204
// means up to date, anything else must carry a valid manifest whose version is compared
// with `currentVersion`.
UpdateEvent updateOutcome(unsigned status, std::string_view body, std::string_view currentVersion,
                          std::string_view platformKey);

}  // namespace corvo::host
