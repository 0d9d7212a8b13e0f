/*
 * Tests checkForUpdate and addUpdateCheck end to end over real sockets. A FaultServer plays each
 * server behaviour, a TestAuthority supplies HTTPS certificates, and a ReferenceServer runs the
 * real service on files the test writes. Each check ends in one UpdateEvent, compared as its name
 * plus its dumped payload. settingsFor fixes the installed version at 0.0.9 on linux x86_64, so
 * 0.0.10 counts as newer.
 */
#include "host/update_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "fault_server.hpp"
#include "reference_server.hpp"
#include "support/temp_dir.hpp"
#include "test_authority.hpp"

namespace corvo::host {
namespace {

namespace asio = boost::asio;
using corvo::testing::FaultReply;
using corvo::testing::FaultRequest;
using corvo::testing::FaultServer;

// The most common expected events: no newer version, the 0.0.10 update with no date or notes, and
// the single fetch failure shared by transport, status and size problems.
const std::string kUpToDate = R"(app://update-status {"status":"UPTODATE","error":null})";
const std::string kAvailable =
    R"(app://update-available {"version":"0.0.10","date":null,"body":""})";
const std::string kFetchFailed =
    R"(app://update-status {"status":"ERROR","error":"Could not fetch a valid release JSON from the remote"})";

// A single-platform manifest with a fixed url and signature; extra is spliced in before the
// closing brace, so it must begin with a comma. flat("v0.0.10") carries a leading v, which
// kAvailable reports as 0.0.10.
std::string flat(const std::string& version, const std::string& extra = "") {
  return R"({"version": ")" + version +
         R"(", "url": "https://d.example/p.tar.gz", "signature": "c2ln")" + extra + "}";
}

// The name, a space, then payload.dump(): the form the expected strings are written in.
std::string text(const UpdateEvent& e) { return e.name + " " + e.payload.dump(); }

UpdateCheckSettings settingsFor(const std::string& address) {
  UpdateCheckSettings s;
  s.address = address;
  s.currentVersion = "0.0.9";
  s.platform = {"linux", "x86_64"};
  return s;
}

// Runs one check to its end on a loop of its own.
UpdateEvent runCheck(UpdateCheckSettings settings) {
  // Each check gets a fresh io_context, so no connection or state carries over between calls.
  asio::io_context io;
  std::optional<UpdateEvent> result;
  asio::co_spawn(io, checkForUpdate(std::move(settings)),
                 [&](std::exception_ptr e, UpdateEvent event) {
                   if (e) ADD_FAILURE() << "the check threw";
                   result = std::move(event);
                 });
  // Only a guard against a hang; every case ends long before.
  io.run_for(std::chrono::seconds(60));
  if (!result) {
    ADD_FAILURE() << "the check did not end";
    // An empty event lets the comparison that follows fail instead of crashing.
    return {};
  }
  return *result;
}

TEST(UpdateCheck, SendsAFreshGetForJsonToTheExpandedAddressEveryTime) {
  std::atomic<int> served = 0;
  FaultServer server([&](const FaultRequest&) {
    // served counts requests across both checks: the first gets 0.0.10, every later one a 204.
    return ++served == 1 ? FaultReply::json(200, flat("v0.0.10")) : FaultReply::json(204, "");
  });
  const auto settings =
      settingsFor(server.url("/desktop/update.json?v={{current_version}}&p={{target}}-{{arch}}"));

  EXPECT_EQ(text(runCheck(settings)), kAvailable);
  // Nothing is remembered: the second check sees the server's new answer.
  EXPECT_EQ(text(runCheck(settings)), kUpToDate);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/desktop/update.json?v=0.0.9&p=linux-x86_64");
    EXPECT_EQ(r.accept, "application/json");
  }
}

TEST(UpdateCheck, AnswersEachServerBehaviourWithOneEvent) {
  // 900 KiB of notes must pass while /enormous carries 2 MiB and must fail, so the check accepts
  // bodies of the first size and refuses the second.
  const std::string bigNotes(900 * 1024, 'n');
  const std::map<std::string, FaultReply> replies = {
      {"/no-content", FaultReply::json(204, "")},
      {"/v0.0.10",
       FaultReply::json(
           200, flat("v0.0.10", R"(, "notes": "修复", "pub_date": "2026-12-01T10:00:00Z")"))},
      {"/0.0.9", FaultReply::json(200, flat("0.0.9"))},
      {"/0.0.8", FaultReply::json(200, flat("0.0.8"))},
      {"/0.1.0-beta", FaultReply::json(200, flat("0.1.0-beta"))},
      {"/not-our-platform",
       FaultReply::json(200, R"({"version": "0.0.1", "platforms": {"windows-x86_64":
           {"url": "https://d.example/w.zip", "signature": "s"}}})")},
      {"/no-signature", FaultReply::json(200, R"({"version": "0.0.10", "url": "https://d/p"})")},
      {"/bad-date", FaultReply::json(200, flat("0.0.10", R"(, "pub_date": "2026-12-01 10:00")"))},
      {"/garbage-version", FaultReply::json(200, flat("0.0.10-beta..1"))},
      {"/html",
       {FaultReply::Mode::answer, 200, "<html>hi</html>", {{"Content-Type", "text/html"}}}},
      {"/not-found", FaultReply::json(404, R"({"error": "no"})")},
      {"/server-error", FaultReply::json(500, flat("1.0.0"))},
      {"/redirect", {FaultReply::Mode::answer, 302, "", {{"Location", "/v0.0.10"}}}},
      {"/hang-up", FaultReply::other(FaultReply::Mode::hangUp)},
      {"/enormous",
       FaultReply::json(
           200, flat("1.0.0", R"(, "notes": ")" + std::string(2 * 1024 * 1024, 'x') + "\""))},
      {"/large", FaultReply::json(200, flat("1.0.0", R"(, "notes": ")" + bigNotes + "\""))},
  };
  FaultServer server([&](const FaultRequest& r) {
    auto it = replies.find(r.target);
    // Any path not in the table gets an empty 404.
    return it == replies.end() ? FaultReply::json(404, "") : it->second;
  });

  // 0.0.9 and below count as up to date, and the higher pre-release 0.1.0-beta counts as
  // available. Error texts pass on the reason from the platform lookup, date or version parser.
  // Non-2xx statuses, the redirect, the hang-up and the oversized body all become kFetchFailed.
  const std::pair<std::string, std::string> cases[] = {
      {"/no-content", kUpToDate},
      {"/v0.0.10",
       R"(app://update-available {"version":"0.0.10","date":"2026-12-01T10:00:00Z","body":"修复"})"},
      {"/0.0.9", kUpToDate},
      {"/0.0.8", kUpToDate},
      {"/0.1.0-beta", R"(app://update-available {"version":"0.1.0-beta","date":null,"body":""})"},
      {"/not-our-platform",
       R"(app://update-status {"status":"ERROR","error":"the platform `linux-x86_64` was not found in the `platforms` object of the updater response"})"},
      {"/no-signature",
       R"(app://update-status {"status":"ERROR","error":"the `signature` field was not set on the updater response"})"},
      {"/bad-date",
       R"(app://update-status {"status":"ERROR","error":"invalid value for `pub_date`: unexpected end of input, expected ':' after the minute"})"},
      {"/garbage-version",
       R"(app://update-status {"status":"ERROR","error":"invalid version \"0.0.10-beta..1\": empty identifier in the pre-release"})"},
      {"/not-found", kFetchFailed},
      {"/server-error", kFetchFailed},
      {"/redirect", kFetchFailed},
      {"/hang-up", kFetchFailed},
      {"/enormous", kFetchFailed},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(text(runCheck(settingsFor(server.url(path)))), expected) << path;
  }

  // HTML fails JSON parsing; only the start of the parser's message is checked.
  const UpdateEvent html = runCheck(settingsFor(server.url("/html")));
  EXPECT_EQ(html.payload["status"], "ERROR");
  EXPECT_TRUE(html.payload["error"].get<std::string>().starts_with("parse error at line 1"))
      << html.payload.dump();

  const UpdateEvent large = runCheck(settingsFor(server.url("/large")));
  EXPECT_EQ(large.name, "app://update-available");
  EXPECT_EQ(large.payload["body"], bigNotes);

  // The redirect was reported, not followed.
  int redirectTargetsFetched = 0;
  // The /v0.0.10 case above makes exactly one request there, so a followed redirect would raise
  // the count to two.
  for (const auto& r : server.requests()) redirectTargetsFetched += r.target == "/v0.0.10";
  EXPECT_EQ(redirectTargetsFetched, 1);
}

TEST(UpdateCheck, GivesUpOnASilentServerAtItsLimit) {
  FaultServer server(
      [](const FaultRequest&) { return FaultReply::other(FaultReply::Mode::silent); });
  auto settings = settingsFor(server.url("/desktop/update.json"));
  // The silent server reads the request and keeps the connection open, so only this 300 ms limit
  // ends the check, after exactly one request.
  settings.limit = std::chrono::milliseconds(300);
  EXPECT_EQ(text(runCheck(settings)), kFetchFailed);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(UpdateCheck, FailsToFetchWithoutAServerOrWithAnUnusableAuthority) {
  std::string closedPort;
  {
    // The server is destroyed at the end of this block, so its port is closed by the time the
    // check runs; closedPort keeps the URL.
    FaultServer gone([](const FaultRequest&) { return FaultReply::json(204, ""); });
    closedPort = gone.url("/desktop/update.json");
  }
  EXPECT_EQ(text(runCheck(settingsFor(closedPort))), kFetchFailed);
  // Port 1 on loopback over https, where nothing is expected to listen.
  EXPECT_EQ(text(runCheck(settingsFor("https://127.0.0.1:1/desktop/update.json"))), kFetchFailed);

  FaultServer server([](const FaultRequest&) { return FaultReply::json(204, ""); });
  auto settings = settingsFor(server.url("/desktop/update.json"));
  // The URL is plain http here, yet a nonexistent authority file still gives kFetchFailed.
  settings.caFile = "/nonexistent/authority.pem";
  EXPECT_EQ(text(runCheck(settings)), kFetchFailed);
}

// The listener as the page reaches it: every request is its own check with its own event,
// and an install request changes nothing.
TEST(UpdateCheck, AnswersEveryRequestFromThePageOnce) {
  FaultServer server([](const FaultRequest& r) {
    return r.target == "/new" ? FaultReply::json(200, flat("0.0.10")) : FaultReply::json(204, "");
  });
  std::mutex mutex;
  std::vector<std::string> events;
  // Checks run on the pool's two threads, so the shared vector is guarded.
  auto emit = [&](std::string name, Json payload) {
    std::scoped_lock lock(mutex);
    events.push_back(name + " " + payload.dump());
  };
  asio::thread_pool workers(2);
  // Two routers with different addresses: /new answers 0.0.10 and /none answers 204, so each event
  // shows which router it came from.
  CommandRouter routerNew, routerNone;
  addUpdateCheck(routerNew, emit, settingsFor(server.url("/new")), workers.get_executor());
  addUpdateCheck(routerNone, emit, settingsFor(server.url("/none")), workers.get_executor());

  routerNew.deliver("app://update", nullptr);
  routerNone.deliver("app://update", nullptr);
  // Three update requests give the three events and three server requests expected below, so the
  // install request adds no event and no fetch.
  routerNew.deliver("app://update-install", nullptr);
  routerNew.deliver("app://update", nullptr);
  workers.join();  // returns once every check has ended

  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{kAvailable, kAvailable, kUpToDate}));
  EXPECT_EQ(server.requests().size(), 3u);
}

// The same verified TLS as the request pipeline: a server is trusted through the system store
// or the installation's extra authority, and only under the name in its certificate.
TEST(UpdateCheck, TrustsOnlyAVerifiedServer) {
  corvo::testing::TestAuthority authority;
  FaultServer server([](const FaultRequest&) { return FaultReply::json(200, flat("0.0.10")); },
                     authority.serverContext());

  // The certificate is issued for localhost, so the URL uses that name although the server listens
  // on 127.0.0.1.
  auto trusted = settingsFor(server.url("/desktop/update.json", "localhost"));
  trusted.caFile = authority.authorityFile();
  EXPECT_EQ(text(runCheck(trusted)), kAvailable);

  // Without caFile the freshly made authority is in no trust store, so verification fails.
  EXPECT_EQ(text(runCheck(settingsFor(server.url("/desktop/update.json", "localhost")))),
            kFetchFailed);

  // The right authority but the wrong name fails, since the certificate names only DNS:localhost.
  auto wrongName = settingsFor(server.url("/desktop/update.json", "127.0.0.1"));
  wrongName.caFile = authority.authorityFile();
  EXPECT_EQ(text(runCheck(wrongName)), kFetchFailed);

  // Only the trusted check gets past the handshake to send a request; the two refused handshakes
  // end in serveOne's catch.
  EXPECT_EQ(server.requests().size(), 1u);
}

// The reference service serves DATA/update.json as it lies, and 204 while there is none.
class ReferenceServiceCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment may name a server built elsewhere.
    const char* given = std::getenv("CORVO_SERVER_BINARY");
    // The environment variable overrides the build-time path; if neither names an existing file
    // the test is skipped, not failed.
    const std::filesystem::path binary = given != nullptr ? given : CORVO_SERVER_BINARY;
    if (binary.empty() || !std::filesystem::exists(binary))
      GTEST_SKIP() << "corvo-server is not built: " << binary;
    // optional lets the server start here, after the skip check.
    server_.emplace(binary, data_.path());
  }

  void publish(const std::string& manifest) {
    corvo::testing::writeAll(data_.path() / "update.json", manifest);
  }

  std::string check() {
    return text(runCheck(settingsFor(server_->base() + "/desktop/update.json")));
  }

  // Declared before server_, so it is destroyed after it: the child is stopped before its data
  // folder is removed.
  corvo::testing::TempDir data_;
  std::optional<corvo::testing::ReferenceServer> server_;
};

TEST_F(ReferenceServiceCheck, AnswersWhatIsPublished) {
  // With no update.json yet the service answers 204, which the check reports as up to date.
  EXPECT_EQ(check(), kUpToDate);

  // The same manifests as against the fault server, now served from a file; the platforms form
  // with a linux-x86_64 entry is found and counts as available.
  const std::pair<std::string, std::string> cases[] = {
      {flat("v0.0.10"), kAvailable},
      {flat("0.0.9"), kUpToDate},
      {flat("0.0.8"), kUpToDate},
      {flat("0.1.0-beta"),
       R"(app://update-available {"version":"0.1.0-beta","date":null,"body":""})"},
      {R"({"version": "0.0.8", "platforms": {"windows-x86_64":
           {"url": "https://d.example/w.zip", "signature": "s"}}})",
       R"(app://update-status {"status":"ERROR","error":"the platform `linux-x86_64` was not found in the `platforms` object of the updater response"})"},
      {R"({"version": "0.0.10", "platforms": {"linux-x86_64":
           {"url": "https://d.example/l.tar.gz", "signature": "s"}}})",
       kAvailable},
      {R"({"version": "0.0.10", "url": "https://d.example/p.tar.gz"})",
       R"(app://update-status {"status":"ERROR","error":"the `signature` field was not set on the updater response"})"},
      {flat("0.0.10", R"(, "pub_date": "2026-13-01T00:00:00Z")"),
       R"(app://update-status {"status":"ERROR","error":"invalid value for `pub_date`: month 13 is out of range"})"},
  };
  for (const auto& [manifest, expected] : cases) {
    // Each publish overwrites the file, so each check sees only its own manifest.
    publish(manifest);
    EXPECT_EQ(check(), expected) << manifest;
  }

  // Removing the file returns the service to 204.
  std::filesystem::remove(data_.path() / "update.json");
  EXPECT_EQ(check(), kUpToDate);
}

}  // namespace
}  // namespace corvo::host
