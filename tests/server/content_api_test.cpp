// Pages, pictures, the update manifest, and how the service answers requests that are not
// what it expects at the HTTP level.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "service_fixture.hpp"

namespace corvo::server::test {
namespace {

using Content = ServiceFixture;

// Each default page must have a heading, an image and an https link that opens in a new tab. The
// image address is then followed back to this service. Two more checks follow: a page file
// rewritten on disk shows its new text on the next request, and unknown or escaping keys are
// refused.
TEST_F(Content, DefaultPagesAreServedWithHeadingImageAndExternalLink) {
  for (const char* key : {"chat-welcome-desktop-test", "chat-setting-about"}) {
    const auto page = call(http::verb::get, std::string("/page/") + key);
    // code() is the result code inside the answer's body, and status is the HTTP status; for pages
    // the two can differ.
    ASSERT_EQ(page.code(), 200) << key;
    const std::string html = page.data();
    EXPECT_TRUE(std::regex_search(html, std::regex("<h[1-6]>"))) << key;
    std::smatch image;
    // Capture group 1 holds everything between the quotes of the first img src, which is the
    // picture's full address.
    ASSERT_TRUE(std::regex_search(html, image, std::regex("<img src=\"([^\"]+)\""))) << key;
    EXPECT_TRUE(
        std::regex_search(html, std::regex("<a href=\"https://[^\"]+\" target=\"_blank\">")))
        << key;
    // The image is served by the service itself, at the address the client used.
    const std::string prefix = "http://localhost:" + std::to_string(endpoint().port);
    const std::string src = image[1];
    ASSERT_TRUE(src.starts_with(prefix)) << src;
    // The call helper takes a path, so the scheme, host and port prefix are cut off before
    // requesting the picture.
    const auto picture = call(http::verb::get, src.substr(prefix.size()));
    EXPECT_EQ(picture.status, 200U);
    EXPECT_EQ(picture.headers.at("content-type"), "image/svg+xml");
  }
  // Pages are files an operator edits: a change shows without a restart.
  std::ofstream(server_->dataDir() / "pages" / "news.html") << "<p>{{base_url}}</p>";
  EXPECT_EQ(call(http::verb::get, "/page/news").data(),
            "<p>http://localhost:" + std::to_string(endpoint().port) + "</p>");
  const auto unknown = call(http::verb::get, "/page/nope");
  // A page failure is reported inside the body: HTTP stays 200 while code() is 500 and msg() says
  // why.
  EXPECT_EQ(unknown.status, 200U);
  EXPECT_EQ(unknown.code(), 500);
  EXPECT_FALSE(unknown.msg().empty());
  // The slash is percent-encoded so the key reaches the page lookup whole; trying to escape the
  // pages folder gets the same 500 as an unknown page.
  EXPECT_EQ(call(http::verb::get, "/page/..%2Fcorvo.db").code(), 500);
}

// Every role's avatar must be an SVG under /static/avatars on this service. Collecting the bodies
// in a set shows that no two roles share a picture.
TEST_F(Content, RoleAvatarsAreDistinctPicturesServedHere) {
  const auto roles = call(http::verb::get, "/chat/roles");
  ASSERT_GE(roles.data().size(), 3U);
  std::set<std::string> pictures;
  const std::string prefix = "http://localhost:" + std::to_string(endpoint().port);
  for (const Json& role : roles.data()) {
    const std::string avatar = role["avatar"];
    ASSERT_TRUE(avatar.starts_with(prefix + "/static/avatars/")) << avatar;
    const auto picture = call(http::verb::get, avatar.substr(prefix.size()));
    ASSERT_EQ(picture.status, 200U) << avatar;
    EXPECT_TRUE(picture.body.starts_with("<svg ")) << avatar;
    pictures.insert(picture.body);
  }
  // The set drops identical bodies, so an equal size means that each role's picture is different.
  EXPECT_EQ(pictures.size(), roles.data().size());
  // Unlike pages, the static avatar route answers errors with a plain HTTP 404 and no body
  // envelope.
  EXPECT_EQ(call(http::verb::get, "/static/avatars/..%2Fcorvo.db").status, 404U);
  EXPECT_EQ(call(http::verb::get, "/static/avatars/missing.svg").status, 404U);
}

// Without update.json the answer is 204 with an empty body. Once the file exists, its bytes come
// back unchanged.
TEST_F(Content, UpdateManifestIsTheFileOr204) {
  const auto none = call(http::verb::get, "/desktop/update.json");
  EXPECT_EQ(none.status, 204U);
  EXPECT_TRUE(none.body.empty());
  const std::string manifest =
      R"({"version":"v0.0.10","notes":"新版本","pub_date":"2026-01-02T03:04:05Z",)"
      R"("platforms":{"windows-x86_64":{"url":"https://example.com/a.zip","signature":"s"}}})";
  std::ofstream(server_->dataDir() / "update.json") << manifest;
  const auto served = call(http::verb::get, "/desktop/update.json");
  EXPECT_EQ(served.status, 200U);
  EXPECT_EQ(served.body, manifest);
  // find == 0 only requires the type to start with application/json, so a charset suffix still
  // passes.
  EXPECT_EQ(served.headers.at("content-type").find("application/json"), 0U);
}

// These errors come from the HTTP layer, so status and code() must agree. Each 405 must also carry
// an Allow header.
TEST_F(Content, HttpLevelErrors) {
  struct Case {
    http::verb method;
    std::string target;
    unsigned status;
  };
  const Case cases[] = {
      {http::verb::get, "/nothing/here", 404},
      {http::verb::get, "/chat/topic/1", 405},  // only DELETE there
      {http::verb::delete_, "/chat/topic", 405},
      {http::verb::get, "/login/emailLogin", 405},
      {http::verb::post, "/login/status", 405},
      {http::verb::get, "/ws", 400},  // a stream needs an upgrade
  };
  for (const Case& c : cases) {
    const auto answer = call(c.method, c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(answer.code(), static_cast<int>(c.status)) << c.target;
    if (c.status == 405) {
      EXPECT_TRUE(answer.headers.contains("allow")) << c.target;
    }
  }
}

TEST_F(Content, OversizedBodyIs413AndBrokenRequestsAre400) {
  // 2 × 1024 × 1024 = 2,097,152 bytes of 'a', plus the JSON around them, must exceed the body
  // limit and give 413.
  const std::string huge = R"({"email":")" + std::string(2 * 1024 * 1024, 'a') + R"("})";
  const auto big = httpRequest(endpoint(), http::verb::post, "/login/emailLogin", huge);
  EXPECT_EQ(big.status, 413U);

  // The first line is not a valid HTTP request line. The server must answer 400 and then close,
  // well before the 5 s limit of rawExchange.
  const auto garbage = rawExchange(endpoint().port, "HELLO THERE\r\n\r\n", std::chrono::seconds(5));
  EXPECT_TRUE(garbage.closed);
  EXPECT_TRUE(garbage.received.starts_with("HTTP/1.1 400")) << garbage.received;

  const std::string hugeHeader =
      "GET /chat/roles HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64 * 1024, 'h') + "\r\n\r\n";
  const auto header = rawExchange(endpoint().port, hugeHeader, std::chrono::seconds(5));
  EXPECT_TRUE(header.closed);
  // substr(0, 40) keeps a failure message short if the server echoes a large reply.
  EXPECT_TRUE(header.received.starts_with("HTTP/1.1 431")) << header.received.substr(0, 40);

  // The service is still fine afterwards.
  EXPECT_EQ(call(http::verb::get, "/chat/roles").code(), 200);
}

class SlowClients : public ServiceFixture {
 protected:
  std::vector<std::string> serverArgs() const override {
    // Both limits are 500 ms, far below the 5 s client waits, so a cut-off can be told apart from
    // the client giving up.
    return {"--request-timeout", "500ms", "--ws-token-timeout", "500ms"};
  }
};

// The request lacks its final blank line. The server must close without answering, and the elapsed
// time under 4 s shows the 500 ms request timeout fired.
TEST_F(SlowClients, UnfinishedRequestIsCutOff) {
  const auto start = std::chrono::steady_clock::now();
  const auto half = rawExchange(endpoint().port, "GET /chat/roles HTTP/1.1\r\nHost: x\r\n",
                                std::chrono::seconds(5));
  EXPECT_TRUE(half.closed);
  EXPECT_TRUE(half.received.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// A stream opened with no token must be closed by the 500 ms token timeout.
TEST_F(SlowClients, StreamWithoutTokenIsClosed) {
  ReplyStreamClient silent(endpoint(), std::nullopt);
  EXPECT_TRUE(silent.waitClosed(std::chrono::seconds(5)));
}

}  // namespace
}  // namespace corvo::server::test
