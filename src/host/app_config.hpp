// Build-time application configuration and the installation settings (service, stream,
// update-manifest and homepage addresses) resolved from flags, environment and files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvo::host {

struct BuildConfig {
  static constexpr const char* kProductName = "CorvoAI";
  static constexpr const char* kVersion = "0.0.9";
  static constexpr const char* kIdentifier = "com.corvolab.corvo-chat";
  static constexpr const char* kEntryDocument = "index.html";
  static constexpr const char* kWindowLabel = "main";
  static constexpr const char* kWindowTitle = "CorvoAI(测试版)";
  static constexpr int kWindowWidth = 1000;
  static constexpr int kWindowHeight = 700;
};

struct InstallSettings {
  std::string apiBase;
  std::string wsUrl;
  std::string updateUrl;
  std::string homepage;
  std::optional<std::filesystem::path> caFile;
};

// Where a setting may come from, highest first, for one resolution.
struct SettingSources {
  // Values given on the command line, empty when absent.
  std::optional<std::string> apiBase, wsUrl, updateUrl, homepage, caFile;
  // Environment lookup; tests pass their own.
  std::function<std::optional<std::string>(const char*)> env;
  // Settings files in the order they are consulted.
  std::vector<std::filesystem::path> files;
};

// A setting with an unusable value; the message names the setting and the value's source.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings files of this user and of the machine, in the order they are consulted.
std::vector<std::filesystem::path> defaultSettingsFiles();
std::optional<std::string> processEnv(const char* name);

InstallSettings resolveSettings(const SettingSources& sources);

// The per-user data folder ($XDG_DATA_HOME/<identifier>, or CORVO_DATA_DIR).
std::filesystem::path dataFolder();

}  // namespace corvo::host
