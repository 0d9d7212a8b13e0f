/*
 * Checks a parsed JSON update manifest and extracts the version, notes, publish date and the
 * download package for one platform key. Every check helper calls reject, which throws
 * ManifestError. validateUpdateManifest is the only place that catches it, so the first failure
 * ends validation and its reason becomes the error text. readUpdateManifest parses the body first
 * and turns a JSON syntax error into the same kind of reason-only result.
 */
#include "host/update_manifest.hpp"

#include <boost/url/parse.hpp>

#include "host/rfc3339.hpp"

namespace corvo::host {

namespace {

// Thrown only inside this file, to leave the nested checks with the first reason found.
struct ManifestError {
  std::string reason;
};

[[noreturn]] void reject(std::string reason) { throw ManifestError{std::move(reason)}; }

// A member, or nullptr when it is absent or null.
const Json* member(const Json& object, const char* name) {
  auto it = object.find(name);
  // A member set to null counts as absent, so "notes": null reads as no notes.
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string typeMismatch(const std::string& name, const char* expected, const Json& found) {
  return "invalid type for `" + name + "`: expected " + expected + ", found " + found.type_name();
}

std::optional<std::string> optionalText(const Json& object, const char* name) {
  const Json* v = member(object, name);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) reject(typeMismatch(name, "a string", *v));
  return v->get<std::string>();
}

bool optionalFlag(const Json& object, const char* name, const std::string& shownName) {
  const Json* v = member(object, name);
  if (v == nullptr) return false;
  if (!v->is_boolean()) reject(typeMismatch(shownName, "a boolean", *v));
  return v->get<bool>();
}

SemVer readVersion(const Json& object) {
  // "name" is the older spelling of the same member; "version" wins when both are there.
  const char* name = "version";
  const Json* v = member(object, "version");
  if (v == nullptr) {
    name = "name";
    v = member(object, "name");
  }
  if (v == nullptr) reject("missing field `version`");
  if (!v->is_string()) reject(typeMismatch(name, "a string", *v));
  std::string_view text = v->get_ref<const std::string&>();
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  auto parsed = parseSemVer(text);
  if (!parsed.version) reject(std::move(parsed.error));
  return std::move(*parsed.version);
}

void checkUrl(const std::string& url, const std::string& shownName) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  // Only absolute URLs with a scheme pass; a relative path such as "/pkg.tar" is rejected with the
  // URL library's message.
  if (!parsed)
    reject("invalid value for `" + shownName + "`: not an absolute URL (" +
           parsed.error().message() + ")");
}

UpdatePackage readPlatformEntry(const std::string& key, const Json& entry) {
  const std::string path = "platforms." + key;
  if (!entry.is_object()) reject(typeMismatch(path, "an object", entry));
  auto missing = [&](const char* field) {
    return "the `" + std::string(field) + "` field was not set on the `" + key +
           "` entry of the `platforms` object of the updater response";
  };
  UpdatePackage package;
  auto url = optionalText(entry, "url");
  if (!url) reject(missing("url"));
  checkUrl(*url, path + ".url");
  auto signature = optionalText(entry, "signature");
  // The url is checked before the signature is looked up, so an entry missing both reports the
  // url.
  if (!signature) reject(missing("signature"));
  package.url = std::move(*url);
  package.signature = std::move(*signature);
  package.withElevatedTask =
      optionalFlag(entry, "with_elevated_task", path + ".with_elevated_task");
  return package;
}

UpdatePackage readPackage(const Json& object, std::string_view platformKey) {
  // When present, platforms fully replaces the top-level url and signature, which are read only
  // when platforms is absent or null.
  if (const Json* platforms = member(object, "platforms")) {
    if (!platforms->is_object()) reject(typeMismatch("platforms", "an object", *platforms));
    // Every entry is checked, not only ours: a broken manifest is broken for everyone.
    std::optional<UpdatePackage> ours;
    for (const auto& [key, entry] : platforms->items()) {
      UpdatePackage package = readPlatformEntry(key, entry);
      // The matching entry is kept but the loop goes on, so a broken entry after ours still
      // rejects the manifest.
      if (key == platformKey) ours = std::move(package);
    }
    if (!ours)
      reject("the platform `" + std::string(platformKey) +
             "` was not found in the `platforms` object of the updater response");
    return std::move(*ours);
  }
  UpdatePackage package;
  auto url = optionalText(object, "url");
  if (!url) reject("the `url` field was not set on the updater response");
  checkUrl(*url, "url");
  auto signature = optionalText(object, "signature");
  if (!signature) reject("the `signature` field was not set on the updater response");
  package.url = std::move(*url);
  package.signature = std::move(*signature);
  package.withElevatedTask = optionalFlag(object, "with_elevated_task", "with_elevated_task");
  return package;
}

}  // namespace

ManifestParse validateUpdateManifest(const Json& value, std::string_view platformKey) {
  try {
    if (!value.is_object()) reject(typeMismatch("manifest", "an object", value));
    UpdateManifest manifest;
    manifest.version = readVersion(value);
    manifest.notes = optionalText(value, "notes");
    manifest.pubDate = optionalText(value, "pub_date");
    // pub_date is only validated; the manifest keeps the original text, not the parsed instant.
    if (manifest.pubDate) {
      auto date = parseRfc3339(*manifest.pubDate);
      if (!date.time) reject("invalid value for `pub_date`: " + date.error);
    }
    // The package is read last, so version and date errors are reported before package errors.
    manifest.package = readPackage(value, platformKey);
    return {std::move(manifest), {}};
  } catch (ManifestError& e) {
    return {std::nullopt, std::move(e.reason)};
  }
}

ManifestParse readUpdateManifest(std::string_view body, std::string_view platformKey) {
  Json value;
  try {
    value = Json::parse(body);
  } catch (const Json::exception& e) {
    // The reader's reason without its internal tag ("[json.exception.parse_error.101] ").
    std::string_view reason = e.what();
    // Only a reason that starts with "[json.exception" and contains "] " is trimmed; any other
    // text is returned whole.
    if (auto end = reason.find("] ");
        reason.starts_with("[json.exception") && end != std::string_view::npos)
      reason.remove_prefix(end + 2);
    return {std::nullopt, std::string(reason)};
  }
  return validateUpdateManifest(value, platformKey);
}

}  // namespace corvo::host
