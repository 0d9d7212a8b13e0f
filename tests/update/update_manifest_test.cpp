/*
 * Tests validateUpdateManifest and readUpdateManifest against two base manifests: a flat one with
 * the package members at the top level, and one whose package comes from a `platforms` object
 * keyed by platform. Each case builds its input by merge-patching a base through `with`. A result
 * holds either a manifest or an error string. Most failures are checked word for word. Failures
 * passed on from the version, date and address readers are checked only by their prefix. The last
 * tests cover raw bodies, including text that is not JSON and very deep nesting.
 */
#include "host/update_manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvo::host {
namespace {

// The platform key passed to every call; it picks the linux entry when the manifest has a
// `platforms` object.
constexpr const char* kKey = "linux-x86_64";

// Flat form: the package members sit beside the version, and the version keeps a leading "v" for
// validation to strip.
const Json kFlat = Json::parse(R"({
  "version": "v1.2.3", "notes": "fixes", "pub_date": "2026-12-01T10:00:00Z",
  "url": "https://download.example/corvo-1.2.3.tar.gz", "signature": "c2ln",
  "with_elevated_task": true})");

// Platforms form with no notes or pub_date, so a manifest read from it has both unset.
const Json kPlatforms = Json::parse(R"({
  "version": "1.2.3",
  "platforms": {
    "windows-x86_64": {"url": "https://download.example/win.zip", "signature": "d2lu"},
    "linux-x86_64": {"url": "https://download.example/linux.tar.gz", "signature": "bGlu"}
  }})");

// The base is taken by value, so the shared constants stay untouched. Nested objects merge member
// by member, so {"platforms": {"linux-x86_64": {"url": null}}} removes only that one url.
Json with(Json base, const Json& patch) {
  base.merge_patch(patch);  // a null in the patch removes the member
  return base;
}

TEST(UpdateManifest, ReadsTheFlatForm) {
  auto result = validateUpdateManifest(kFlat, kKey);
  ASSERT_TRUE(result.manifest) << result.error;
  const UpdateManifest& m = *result.manifest;
  // The leading "v" of "v1.2.3" is gone once read.
  EXPECT_EQ(m.version.toString(), "1.2.3");
  EXPECT_EQ(m.notes, "fixes");
  EXPECT_EQ(m.pubDate, "2026-12-01T10:00:00Z");
  EXPECT_EQ(m.package.url, "https://download.example/corvo-1.2.3.tar.gz");
  EXPECT_EQ(m.package.signature, "c2ln");
  EXPECT_TRUE(m.package.withElevatedTask);
}

TEST(UpdateManifest, TakesOurEntryFromThePlatformsAndIgnoresTheTopLevelPackage) {
  // The top-level package members are ignored, even when broken.
  auto result = validateUpdateManifest(
      with(kPlatforms, {{"url", "not a url"}, {"signature", 5}, {"with_elevated_task", "x"}}),
      kKey);
  ASSERT_TRUE(result.manifest) << result.error;
  EXPECT_EQ(result.manifest->package.url, "https://download.example/linux.tar.gz");
  EXPECT_EQ(result.manifest->package.signature, "bGlu");
  // The linux entry has no with_elevated_task, so it reads as false even though the flat form can
  // set it.
  EXPECT_FALSE(result.manifest->package.withElevatedTask);
  EXPECT_FALSE(result.manifest->notes);
  EXPECT_FALSE(result.manifest->pubDate);

  // The same manifest under another key yields that platform's entry instead.
  auto windows = validateUpdateManifest(kPlatforms, "windows-x86_64");
  ASSERT_TRUE(windows.manifest) << windows.error;
  EXPECT_EQ(windows.manifest->package.url, "https://download.example/win.zip");
}

TEST(UpdateManifest, ReadsTheVersionUnderEitherNameWithoutLeadingVs) {
  struct Case {
    Json patch;
    const char* version;
  };
  // Every leading "v" is stripped, so "vvv2.0.0-rc.1+b7" gives "2.0.0-rc.1+b7". "name" is read
  // only when "version" is absent, and "version" wins when both are set. The last case shows
  // notes, pub_date and with_elevated_task are optional.
  const Case cases[] = {
      {{{"version", "v0.0.10"}}, "0.0.10"},
      {{{"version", "vvv2.0.0-rc.1+b7"}}, "2.0.0-rc.1+b7"},
      {{{"version", nullptr}, {"name", "v3.0.0"}}, "3.0.0"},
      {{{"version", "4.0.0"}, {"name", "5.0.0"}}, "4.0.0"},
      {{{"notes", nullptr}, {"pub_date", nullptr}, {"with_elevated_task", nullptr}}, "1.2.3"},
  };
  for (const auto& c : cases) {
    auto result = validateUpdateManifest(with(kFlat, c.patch), kKey);
    // ASSERT inside the loop ends the whole test at the first failing case, and the message names
    // the patch.
    ASSERT_TRUE(result.manifest) << c.patch.dump() << ": " << result.error;
    EXPECT_EQ(result.manifest->version.toString(), c.version);
  }
}

TEST(UpdateManifest, NamesWhatIsWrong) {
  struct Case {
    Json manifest;
    std::string error;
  };
  // A missing member is named with where it was looked for: the top level, or a `platforms` entry.
  // Type errors give a dotted path, and a document that is not an object is reported as
  // `manifest`. With "version" removed and "name" set to true, the error concerns `name`, since
  // that is where the version was sought.
  const Case cases[] = {
      {with(kFlat, {{"url", nullptr}}), "the `url` field was not set on the updater response"},
      {with(kFlat, {{"signature", nullptr}}),
       "the `signature` field was not set on the updater response"},
      {with(kPlatforms, {{"platforms", {{"linux-x86_64", nullptr}}}}),
       "the platform `linux-x86_64` was not found in the `platforms` object of the updater "
       "response"},
      {with(kPlatforms, {{"platforms", {{"linux-x86_64", {{"signature", nullptr}}}}}}),
       "the `signature` field was not set on the `linux-x86_64` entry of the `platforms` "
       "object of the updater response"},
      {with(kPlatforms, {{"platforms", {{"windows-x86_64", {{"url", nullptr}}}}}}),
       "the `url` field was not set on the `windows-x86_64` entry of the `platforms` object of "
       "the updater response"},
      {with(kPlatforms, {{"platforms", {{"linux-x86_64", "https://x/y"}}}}),
       "invalid type for `platforms.linux-x86_64`: expected an object, found string"},
      {with(kPlatforms, {{"platforms", Json::array()}}),
       "invalid type for `platforms`: expected an object, found array"},
      {with(kPlatforms, {{"platforms", {{"linux-x86_64", {{"with_elevated_task", 1}}}}}}),
       "invalid type for `platforms.linux-x86_64.with_elevated_task`: expected a boolean, found "
       "number"},
      {with(kFlat, {{"pub_date", 20261201}}),
       "invalid type for `pub_date`: expected a string, found number"},
      {with(kFlat, {{"version", nullptr}}), "missing field `version`"},
      {with(kFlat, {{"version", 10}}),
       "invalid type for `version`: expected a string, found number"},
      {with(kFlat, {{"version", nullptr}, {"name", true}}),
       "invalid type for `name`: expected a string, found boolean"},
      {with(kFlat, {{"notes", Json::array({"a"})}}),
       "invalid type for `notes`: expected a string, found array"},
      {with(kFlat, {{"signature", 7}}),
       "invalid type for `signature`: expected a string, found number"},
      {with(kFlat, {{"with_elevated_task", "true"}}),
       "invalid type for `with_elevated_task`: expected a boolean, found string"},
      {Json::array({kFlat}), "invalid type for `manifest`: expected an object, found array"},
  };
  for (const auto& c : cases) {
    auto result = validateUpdateManifest(c.manifest, kKey);
    EXPECT_FALSE(result.manifest) << c.manifest.dump();
    EXPECT_EQ(result.error, c.error) << c.manifest.dump();
  }
}

// Reasons that come from the version, date and address readers: only their start is ours.
TEST(UpdateManifest, PassesOnTheReadersReasons) {
  struct Case {
    Json manifest;
    std::string prefix;
  };
  // "v" alone strips to an empty version, hence the quoted "". "V1.0.0" is rejected because only a
  // lowercase "v" is stripped. Relative addresses fail, whether at the top level or in an entry.
  const Case cases[] = {
      {with(kFlat, {{"pub_date", "2026-12-01"}}),
       "invalid value for `pub_date`: unexpected end of input"},
      {with(kFlat, {{"pub_date", "2026-02-30T00:00:00Z"}}),
       "invalid value for `pub_date`: day 30 is out of range"},
      {with(kFlat, {{"version", "latest"}}), "invalid version \"latest\": "},
      {with(kFlat, {{"version", "V1.0.0"}}), "invalid version \"V1.0.0\": "},
      {with(kFlat, {{"version", "1.0"}}), "invalid version \"1.0\": "},
      {with(kFlat, {{"version", "v"}}), "invalid version \"\": "},
      {with(kFlat, {{"url", "downloads/corvo.tar.gz"}}), "invalid value for `url`: "},
      {with(kPlatforms, {{"platforms", {{"linux-x86_64", {{"url", "/linux.tar.gz"}}}}}}),
       "invalid value for `platforms.linux-x86_64.url`: "},
  };
  for (const auto& c : cases) {
    auto result = validateUpdateManifest(c.manifest, kKey);
    EXPECT_FALSE(result.manifest) << c.manifest.dump();
    EXPECT_TRUE(result.error.starts_with(c.prefix)) << c.manifest.dump() << ": " << result.error;
  }
}

// An older version does not excuse a broken manifest.
TEST(UpdateManifest, ValidatesInFullWhateverTheVersion) {
  // Even with a version as low as "0.0.1", the missing platform entry still makes validation fail.
  auto result = validateUpdateManifest(
      with(kPlatforms, {{"version", "0.0.1"}, {"platforms", {{"linux-x86_64", nullptr}}}}), kKey);
  EXPECT_FALSE(result.manifest);
}

TEST(UpdateManifest, ReadsTheBodyAsJson) {
  auto ok = readUpdateManifest(kFlat.dump(), kKey);
  EXPECT_TRUE(ok.manifest) << ok.error;

  // Bodies: empty, HTML, a truncated object, trailing content after the object, and an invalid
  // UTF-8 byte. Each error must mention "parse error" but must not carry the JSON library's
  // "[json.exception" tag.
  for (const char* body : {"", "<html>oops</html>", "{\"version\": \"1.0.0\"", "{} trailing",
                           "{\"version\": \"\xff\"}"}) {
    auto result = readUpdateManifest(body, kKey);
    EXPECT_FALSE(result.manifest) << body;
    EXPECT_NE(result.error.find("parse error"), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find("[json.exception"), std::string::npos) << result.error;
  }
}

TEST(UpdateManifest, SurvivesDeeplyNestedJson) {
  // Arrays nested 100000 deep. The expected messages show that such input is parsed and then
  // rejected by type, both at the top level and inside a member.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto result = readUpdateManifest(deep, kKey);
  EXPECT_EQ(result.error, "invalid type for `manifest`: expected an object, found array");
  const std::string deepMember =
      "{\"version\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  result = readUpdateManifest(deepMember, kKey);
  EXPECT_EQ(result.error, "invalid type for `version`: expected a string, found array");
}

}  // namespace
}  // namespace corvo::host
