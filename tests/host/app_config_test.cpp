/*
 * Tests how install settings resolve from flags, environment variables and two JSON files, with
 * build defaults underneath. Each test fills a fake environment map and writes files into a
 * temporary folder. It then calls `resolveSettings` and checks either the resulting values or the
 * `SettingsError` message.
 */
#include "host/app_config.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.hpp"

namespace corvo::host {
namespace {

using corvo::testing::TempDir;
using corvo::testing::writeAll;

class SettingsTest : public ::testing::Test {
 protected:
  // The environment lookup reads the fixture's map, so tests control variables without touching
  // the process environment. The user file is listed before the machine file.
  SettingSources sources() {
    SettingSources s;
    s.env = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    s.files = {dir.path() / "user.json", dir.path() / "machine.json"};
    return s;
  }

  TempDir dir;
  std::map<std::string, std::string> env;
};

TEST_F(SettingsTest, BuildDefaultsAreUsableAddresses) {
  InstallSettings s = resolveSettings(sources());
  // Each default must already have the right scheme, and no certificate authority file is set.
  EXPECT_EQ(s.apiBase.rfind("https://", 0), 0u);
  EXPECT_EQ(s.wsUrl.rfind("wss://", 0), 0u);
  EXPECT_NE(s.updateUrl.find("/desktop/update.json"), std::string::npos);
  EXPECT_FALSE(s.caFile.has_value());
}

// Precedence is decided per setting, not per file. `apiBase` comes from the flag, `wsUrl` from the
// user file because no flag or variable sets it, and `homepage` from the machine file because only
// it has one.
TEST_F(SettingsTest, FlagsBeatEnvironmentBeatsUserFileBeatsMachineFile) {
  writeAll(dir.path() / "machine.json",
           R"({"apiBase":"https://machine.example","wsUrl":"wss://machine.example",)"
           R"("homepage":"https://home.machine.example"})");
  writeAll(dir.path() / "user.json",
           R"({"apiBase":"https://user.example","wsUrl":"wss://user.example"})");
  env["CORVO_API_BASE"] = "https://env.example";
  SettingSources s = sources();
  s.apiBase = "http://127.0.0.1:8080";
  InstallSettings r = resolveSettings(s);
  EXPECT_EQ(r.apiBase, "http://127.0.0.1:8080");
  EXPECT_EQ(r.wsUrl, "wss://user.example");
  EXPECT_EQ(r.homepage, "https://home.machine.example");

  s.apiBase.reset();
  // Without the flag, the environment variable beats both files.
  EXPECT_EQ(resolveSettings(s).apiBase, "https://env.example");
}

// Each case sets the environment to that one variable only. Bad schemes, unparsable URLs and a
// missing CA file must all be refused, with the message naming the setting; the first case also
// names its source.
TEST_F(SettingsTest, InvalidValuesNameTheSettingAndWhereItCameFrom) {
  struct Case {
    std::string envName, value, expectedPart;
  };
  const std::vector<Case> cases = {
      {"CORVO_API_BASE", "ftp://x.example", "apiBase (environment CORVO_API_BASE)"},
      {"CORVO_API_BASE", "not a url", "apiBase"},
      {"CORVO_WS_URL", "https://x.example", "wsUrl"},
      {"CORVO_UPDATE_URL", "file:///etc/passwd", "updateUrl"},
      {"CORVO_HOMEPAGE", "javascript:alert(1)", "homepage"},
      {"CORVO_CA_FILE", "/no/such/ca.pem", "caFile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.envName + "=" + c.value);
    env = {{c.envName, c.value}};
    try {
      resolveSettings(sources());
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expectedPart), std::string::npos) << e.what();
    }
  }
}

TEST_F(SettingsTest, BrokenSettingsFilesAreReportedNotIgnored) {
  // A file that does not parse, or gives a number where a string is expected, is an error rather
  // than being skipped.
  writeAll(dir.path() / "user.json", "{not json");
  EXPECT_THROW(resolveSettings(sources()), SettingsError);
  writeAll(dir.path() / "user.json", R"({"apiBase": 5})");
  try {
    resolveSettings(sources());
    ADD_FAILURE() << "accepted";
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("apiBase"), std::string::npos) << e.what();
  }
}

TEST_F(SettingsTest, CertificateAuthorityFileIsTakenWhenItExists) {
  writeAll(dir.path() / "ca.pem", "-----BEGIN CERTIFICATE-----\n");
  env["CORVO_CA_FILE"] = (dir.path() / "ca.pem").string();
  // Only the file's existence is required here; a single header line is accepted as its contents.
  EXPECT_EQ(resolveSettings(sources()).caFile, dir.path() / "ca.pem");
}

}  // namespace
}  // namespace corvo::host
