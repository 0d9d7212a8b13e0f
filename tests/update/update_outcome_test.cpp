/*
 * Tests updateOutcome, which turns an HTTP status and body, with current version "0.0.9" and the
 * linux key, into a named event for the page. 204 always means up to date, whatever the body. The
 * other 2xx statuses validate the manifest, and any other status gives the fixed fetch error. A
 * valid, newer version gives update-available with version, date and notes as body. An equal or
 * older version gives up to date. A broken manifest gives an ERROR status with the validator's
 * message.
 */
#include "host/update_outcome.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvo::host {
namespace {

constexpr const char* kKey = "linux-x86_64";

// Smallest valid flat manifest; `extra` goes just before the closing brace, so it must begin with
// a comma.
std::string flat(const std::string& version, const std::string& extra = "") {
  return R"({"version": ")" + version +
         R"(", "url": "https://d.example/p.tar.gz", "signature": "c2ln")" + extra + "}";
}

// The whole event, as the page receives it: name, then the payload with its fields in order.
std::string outcome(unsigned status, const std::string& body) {
  UpdateEvent e = updateOutcome(status, body, "0.0.9", kKey);
  // Dumping the payload makes each case compare the field order as well as the values.
  return e.name + " " + e.payload.dump();
}

const std::string kUpToDate = R"(app://update-status {"status":"UPTODATE","error":null})";
const std::string kFetchFailed =
    R"(app://update-status {"status":"ERROR","error":"Could not fetch a valid release JSON from the remote"})";

TEST(UpdateOutcome, AnswersExactlyAsTheManifestSays) {
  struct Case {
    unsigned status;
    std::string body;
    std::string event;
  };
  // Versions compare numerically: "0.0.10" is newer than "0.0.9". "0.0.9-rc.1" counts as older
  // than "0.0.9", while "0.0.9+1" is announced. With no notes, body is "" and date is null. Old
  // versions with broken manifests still report the validation error. Status 201 is accepted, but
  // 199 and 300 are not.
  const Case cases[] = {
      {204, "", kUpToDate},
      {204, "not even json", kUpToDate},
      {200, flat("v0.0.10"),
       R"(app://update-available {"version":"0.0.10","date":null,"body":""})"},
      {200, flat("0.0.9"), kUpToDate},
      {200, flat("0.0.8"), kUpToDate},
      {200, flat("0.1.0-beta"),
       R"(app://update-available {"version":"0.1.0-beta","date":null,"body":""})"},
      {200, flat("0.0.9-rc.1"), kUpToDate},
      {200, flat("0.0.9+1"),
       R"(app://update-available {"version":"0.0.9+1","date":null,"body":""})"},
      {201,
       flat("vv1.0.0", R"(, "notes": "新版本\n- fixes", "pub_date": "2026-12-01T10:00:00+08:00")"),
       R"(app://update-available {"version":"1.0.0","date":"2026-12-01T10:00:00+08:00","body":"新版本\n- fixes"})"},
      {200,
       R"({"version": "0.0.1", "platforms": {"windows-x86_64": {"url": "https://d/w", "signature": "s"}}})",
       R"(app://update-status {"status":"ERROR","error":"the platform `linux-x86_64` was not found in the `platforms` object of the updater response"})"},
      {200, R"({"version": "0.0.10", "url": "https://d.example/p.tar.gz"})",
       R"(app://update-status {"status":"ERROR","error":"the `signature` field was not set on the updater response"})"},
      {200, R"({"version": "0.0.1", "signature": "s"})",
       R"(app://update-status {"status":"ERROR","error":"the `url` field was not set on the updater response"})"},
      {200, flat("0.0.10", R"(, "pub_date": "yesterday")"),
       R"(app://update-status {"status":"ERROR","error":"invalid value for `pub_date`: expected a digit of the year at character 1"})"},
      {200, flat("0.0.10.1"),
       R"(app://update-status {"status":"ERROR","error":"invalid version \"0.0.10.1\": unexpected character '.' at position 7 after the patch version"})"},
      {199, flat("1.0.0"), kFetchFailed},
      {300, flat("1.0.0"), kFetchFailed},
      {302, "", kFetchFailed},
      {404, "", kFetchFailed},
      {500, flat("1.0.0"), kFetchFailed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.status, c.body), c.event) << c.status << " " << c.body;
  }
}

TEST(UpdateOutcome, ABodyThatIsNotJsonFailsWithTheReadersReason) {
  // A 200 with an HTML body fails with the JSON reader's reason, not with the fetch error used for
  // bad statuses.
  UpdateEvent e = updateOutcome(200, "<html>502 Bad Gateway</html>", "0.0.9", kKey);
  EXPECT_EQ(e.name, "app://update-status");
  EXPECT_EQ(e.payload["status"], "ERROR");
  EXPECT_TRUE(e.payload["error"].get<std::string>().starts_with("parse error at line 1, column 1"))
      << e.payload.dump();
}

}  // namespace
}  // namespace corvo::host
