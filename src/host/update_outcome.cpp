/*
 * Turns one answer from the update server into the single event sent to the page. A failed fetch,
 * a current version or manifest that does not parse, or no newer release each give a status event.
 * Otherwise the update-available event carries the manifest's version, date and notes.
 */
#include "host/update_outcome.hpp"

#include "host/update_manifest.hpp"

namespace corvo::host {

UpdateEvent upToDate() {
  Json payload = Json::object();
  payload["status"] = "UPTODATE";
  payload["error"] = nullptr;
  return {kUpdateStatusEvent, std::move(payload)};
}

UpdateEvent updateFailed(std::string reason) {
  Json payload = Json::object();
  payload["status"] = "ERROR";
  payload["error"] = std::move(reason);
  return {kUpdateStatusEvent, std::move(payload)};
}

UpdateEvent updateOutcome(unsigned status, std::string_view body, std::string_view currentVersion,
                          std::string_view platformKey) {
  if (status < 200 || status > 299) return updateFailed(kUpdateFetchFailed);
  if (status == 204) return upToDate();

  // The current version is parsed before the body is read, so a malformed currentVersion fails the
  // check even when the manifest is valid.
  auto current = parseSemVer(currentVersion);
  if (!current.version) return updateFailed(std::move(current.error));
  auto read = readUpdateManifest(body, platformKey);
  if (!read.manifest) return updateFailed(std::move(read.error));
  const UpdateManifest& manifest = *read.manifest;
  // Only a strictly newer release counts: a manifest at 1.2.0 against a current 1.2.0 or 1.3.0
  // ends as up to date.
  if (!(manifest.version > *current.version)) return upToDate();

  Json payload = Json::object();
  payload["version"] = manifest.version.toString();
  payload["date"] = manifest.pubDate ? Json(*manifest.pubDate) : Json(nullptr);
  payload["body"] = manifest.notes.value_or("");
  return {kUpdateAvailableEvent, std::move(payload)};
}

}  // namespace corvo::host
