/*
 * Resolves the four installation addresses and the optional CA file from command-line values, then
 * the environment, then settings files, falling back to built-in defaults. Each address is
 * described by a SettingSpec whose member pointers tie it to its fields in SettingSources and
 * InstallSettings, so one loop handles all four and validates the winning value. Also finds the
 * per-user settings files and data folder from the XDG variables or HOME.
 */
#include "host/app_config.hpp"

#include <boost/url/parse.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/json.hpp"

namespace corvo::host {

namespace fs = std::filesystem;

namespace {

// given and target are member pointers: the loop reads sources.*given and writes out.*target.
struct SettingSpec {
  const char* key;       // member name in settings.json
  const char* flag;      // command-line flag
  const char* envName;   // environment variable
  const char* fallback;  // build default
  std::vector<std::string> schemes;
  std::optional<std::string> SettingSources::*given;
  std::string InstallSettings::*target;
};

const std::vector<SettingSpec>& settingSpecs() {
  static const std::vector<SettingSpec> specs = {
      {"apiBase",
       "--api-base",
       "CORVO_API_BASE",
       "https://api.corvolab.com",
       {"https", "http"},
       &SettingSources::apiBase,
       &InstallSettings::apiBase},
      {"wsUrl",
       "--ws-url",
       "CORVO_WS_URL",
       "wss://api.corvolab.com",
       {"wss", "ws"},
       &SettingSources::wsUrl,
       &InstallSettings::wsUrl},
      {"updateUrl",
       "--update-url",
       "CORVO_UPDATE_URL",
       "https://download.corvolab.com/desktop/update.json",
       {"https", "http"},
       &SettingSources::updateUrl,
       &InstallSettings::updateUrl},
      {"homepage",
       "--homepage",
       "CORVO_HOMEPAGE",
       "https://corvolab.com",
       {"https", "http"},
       &SettingSources::homepage,
       &InstallSettings::homepage},
  };
  return specs;
}

// Example: {"https", "http"} gives "https or http".
std::string describeSchemes(const std::vector<std::string>& schemes) {
  std::string out;
  for (const auto& s : schemes) out += (out.empty() ? "" : " or ") + s;
  return out;
}

// fail throws, so the first failing check ends validation; the message names the key, origin and
// value.
void validateAddress(const SettingSpec& spec, const std::string& value, const std::string& origin) {
  auto fail = [&](const std::string& why) {
    throw SettingsError("setting " + std::string(spec.key) + " (" + origin + "): \"" + value +
                        "\" " + why);
  };
  auto url = boost::urls::parse_absolute_uri(value);
  if (!url) fail("is not an absolute address");
  std::string scheme(url->scheme());
  bool known = false;
  for (const auto& s : spec.schemes) known = known || s == scheme;
  if (!known) fail("must use " + describeSchemes(spec.schemes));
  // An absolute address such as "https:/x" has no authority and is refused here.
  if (!url->has_authority() || url->encoded_host().empty()) fail("has no host");
  // Only the homepage may carry a query or fragment.
  if (url->has_query() || url->has_fragment()) {
    if (std::string(spec.key) != "homepage") fail("must not carry a query or fragment");
  }
}

// An existing but unreadable or empty file parses to nothing and is reported as not a JSON object.
Json readSettingsFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Json j = Json::parse(text.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    throw SettingsError("settings file " + file.string() + " is not a JSON object");
  }
  return j;
}

}  // namespace

// An empty variable counts as unset, so "VAR=" falls through to the next source.
std::optional<std::string> processEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// The user's file comes before the machine-wide one, so it wins when both set a key.
std::vector<fs::path> defaultSettingsFiles() {
  std::vector<fs::path> files;
  if (auto xdg = processEnv("XDG_CONFIG_HOME")) {
    files.push_back(fs::path(*xdg) / "corvo-chat" / "settings.json");
  } else if (auto home = processEnv("HOME")) {
    files.push_back(fs::path(*home) / ".config" / "corvo-chat" / "settings.json");
  }
  files.emplace_back("/etc/corvo-chat/settings.json");
  return files;
}

InstallSettings resolveSettings(const SettingSources& sources) {
  std::vector<std::pair<fs::path, Json>> files;
  // Files that don't exist are skipped; one that exists but is not a JSON object aborts the whole
  // resolution.
  for (const auto& f : sources.files) {
    std::error_code ec;
    if (fs::exists(f, ec)) files.emplace_back(f, readSettingsFile(f));
  }
  // The first file carrying the key wins, and a non-text value there is an error rather than a
  // fall-through to later files; the path is returned as the origin.
  auto fromFiles = [&](const char* key) -> std::optional<std::pair<std::string, std::string>> {
    for (const auto& [path, j] : files) {
      auto it = j.find(key);
      if (it == j.end()) continue;
      if (!it->is_string()) {
        throw SettingsError("setting " + std::string(key) + " (" + path.string() +
                            "): must be a text value");
      }
      return std::make_pair(it->get<std::string>(), path.string());
    }
    return std::nullopt;
  };
  // Without an env function the environment is not consulted.
  auto env = [&](const char* name) { return sources.env ? sources.env(name) : std::nullopt; };

  InstallSettings out;
  for (const auto& spec : settingSpecs()) {
    std::string value = spec.fallback;
    std::string origin = "build default";
    // Only the winning value is validated, so a bad value in a lower-priority source is never
    // checked.
    if (const auto& flag = sources.*(spec.given)) {
      value = *flag;
      origin = std::string("flag ") + spec.flag;
    } else if (auto e = env(spec.envName)) {
      value = *e;
      origin = std::string("environment ") + spec.envName;
    } else if (auto f = fromFiles(spec.key)) {
      value = f->first;
      origin = f->second;
    }
    validateAddress(spec, value, origin);
    out.*(spec.target) = value;
  }

  // Same order as the addresses, but there is no default, and the value is checked for being a
  // regular file rather than parsed as an address.
  std::optional<std::string> ca = sources.caFile;
  std::string caOrigin = "flag --ca-file";
  if (!ca) {
    ca = env("CORVO_CA_FILE");
    caOrigin = "environment CORVO_CA_FILE";
  }
  if (!ca) {
    if (auto f = fromFiles("caFile")) {
      ca = f->first;
      caOrigin = f->second;
    }
  }
  if (ca) {
    std::error_code ec;
    if (!fs::is_regular_file(*ca, ec)) {
      throw SettingsError("setting caFile (" + caOrigin + "): \"" + *ca +
                          "\" is not a readable file");
    }
    out.caFile = fs::path(*ca);
  }
  return out;
}

// CORVO_DATA_DIR is used as given; the XDG and HOME forms append the build identifier.
fs::path dataFolder() {
  if (auto d = processEnv("CORVO_DATA_DIR")) return fs::path(*d);
  if (auto x = processEnv("XDG_DATA_HOME")) return fs::path(*x) / BuildConfig::kIdentifier;
  if (auto h = processEnv("HOME"))
    return fs::path(*h) / ".local" / "share" / BuildConfig::kIdentifier;
  throw SettingsError("no data folder: set CORVO_DATA_DIR, XDG_DATA_HOME or HOME");
}

}  // namespace corvo::host
