// The update manifest an update server publishes: reading it from JSON text and checking it
// in full against the manifest format, for one platform key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/json.hpp"
#include "host/semver.hpp"

namespace corvo::host {

// Where the package of a release lives; kept for completeness, never downloaded.
struct UpdatePackage {
  std::string url;
  std::string signature;
  bool withElevatedTask = false;
};

struct UpdateManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;  // the text as published, known to be RFC 3339
  UpdatePackage package;               // the entry of our platform, or the flat one
};

struct ManifestParse {
  std::optional<UpdateManifest> manifest;
  std::string error;
};

// Either form: with "platforms" (which must hold `platformKey`) or flat ("url" and
// "signature" at the top). Members set to null count as absent.
ManifestParse validateUpdateManifest(const Json& value, std::string_view platformKey);

// As above, from the body of an answer; text that is not JSON fails with the reader's reason.
ManifestParse readUpdateManifest(std::string_view body, std::string_view platformKey);

}  // namespace corvo::host
