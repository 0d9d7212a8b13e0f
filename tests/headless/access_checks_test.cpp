// Who may talk to the headless server: the listen address, the token and the request guard.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/headless/access_token.hpp"
#include "platform/headless/listen_address.hpp"
#include "platform/headless/request_guard.hpp"

namespace corvo::platform {
namespace {

// parseListenAddress returns the port number, and port 0 is accepted as given.
TEST(ListenAddress, AcceptsLoopbackWithAnyPort) {
  EXPECT_EQ(parseListenAddress("127.0.0.1:0"), 0);
  EXPECT_EQ(parseListenAddress("127.0.0.1:8080"), 8080);
  EXPECT_EQ(parseListenAddress("127.0.0.1:65535"), 65535);
}

TEST(ListenAddress, RefusesOtherHostsAndMalformedPorts) {
  struct Case {
    const char* listen;
    const char* mentions;
  };
  for (const Case& c : std::vector<Case>{
           {"0.0.0.0:8080", "127.0.0.1 only"},
           {"192.168.1.2:8080", "127.0.0.1 only"},
           {"localhost:8080", "127.0.0.1 only"},
           {"[::1]:8080", "127.0.0.1 only"},
           {":8080", "127.0.0.1 only"},
           {"127.0.0.1", "127.0.0.1:PORT"},
           {"127.0.0.1:", "not a port"},
           {"127.0.0.1:65536", "not a port"},
           {"127.0.0.1:-1", "not a port"},
           {"127.0.0.1:80x", "not a port"},
       }) {
    try {
      parseListenAddress(c.listen);
      ADD_FAILURE() << c.listen << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
          << c.listen << ": " << e.what();
    }
  }
}

// Thirty-two lowercase hex characters hold 128 bits. One hundred draws must all be distinct.
TEST(AccessToken, Has128RandomBitsAsHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string token = newAccessToken();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// A change in the first or last character, a prefix, an extension and an empty string all compare
// unequal. Two empty strings compare unequal too, so an empty token does not match even itself.
TEST(AccessToken, ComparesWholeTokensOnly) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(tokensEqual(token, token));
  EXPECT_FALSE(tokensEqual(token, "0123456789abcdef0123456789abcdee"));
  EXPECT_FALSE(tokensEqual(token, "1123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(tokensEqual(token, token.substr(0, 31)));
  EXPECT_FALSE(tokensEqual(token, token + "0"));
  EXPECT_FALSE(tokensEqual(token, ""));
  EXPECT_FALSE(tokensEqual("", ""));
}

// kWrong differs from kToken only in its last two hex digits, which tests that the whole token is
// compared.
constexpr const char* kToken = "00112233445566778899aabbccddeeff";
constexpr const char* kWrong = "00112233445566778899aabbccddeefe";

// One request as the guard sees it: the optional Host, Origin and query token, every Cookie header
// value, and whether the request asks for a WebSocket upgrade.
struct GuardCase {
  const char* what;
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> queryToken;
  std::vector<std::string_view> cookies;
  bool upgrade;
  // Expected: empty refusal = allowed.
  const char* refusal;
  // Expected true only where the accepted token came from the query string.
  bool setCookie;
};

TEST(RequestGuard, DecidesByHostTokenAndOrigin) {
  const RequestGuard guard(4321, kToken);
  // The cookie name carries the port, so corvo_token_432 belongs to another port and is refused
  // with the token message.
  const std::string cookie = std::string("corvo_token_4321=") + kToken;
  const std::string wrongCookie = std::string("corvo_token_4321=") + kWrong;
  const std::string otherPortCookie = std::string("corvo_token_432=") + kToken;
  // Spaces around "=" and ";" and neighbouring cookies must not stop the token cookie from being
  // found.
  const std::string manyCookies = std::string("theme=dark; corvo_token_4321 = ") + kToken + " ;x=1";
  const char* host = "forbidden: unexpected Host";
  const char* token = "forbidden: missing or wrong access token";
  const char* origin = "forbidden: unexpected Origin";
  const std::vector<GuardCase> cases{
      {"query token", "127.0.0.1:4321", {}, kToken, {}, false, "", true},
      {"query token, localhost", "localhost:4321", {}, kToken, {}, false, "", true},
      {"cookie", "127.0.0.1:4321", {}, {}, {cookie}, false, "", false},
      {"cookie among others", "127.0.0.1:4321", {}, {}, {manyCookies}, false, "", false},
      {"cookie in a second header", "127.0.0.1:4321", {}, {}, {"a=b", cookie}, false, "", false},
      {"wrong query, good cookie", "127.0.0.1:4321", {}, kWrong, {cookie}, false, "", false},
      {"no token", "127.0.0.1:4321", {}, {}, {}, false, token, false},
      {"empty token", "127.0.0.1:4321", {}, "", {}, false, token, false},
      {"wrong query token", "127.0.0.1:4321", {}, kWrong, {}, false, token, false},
      {"wrong cookie", "127.0.0.1:4321", {}, {}, {wrongCookie}, false, token, false},
      {"cookie of another port", "127.0.0.1:4321", {}, {}, {otherPortCookie}, false, token, false},
      {"no Host", {}, {}, kToken, {}, false, host, false},
      {"foreign Host", "evil.example:4321", {}, kToken, {}, false, host, false},
      {"Host without port", "127.0.0.1", {}, kToken, {}, false, host, false},
      {"Host of another port", "127.0.0.1:4322", {}, kToken, {}, false, host, false},
      {"Host with suffix", "127.0.0.1:43210", {}, kToken, {}, false, host, false},
      {"upgrade, same origin",
       "127.0.0.1:4321",
       "http://127.0.0.1:4321",
       {},
       {cookie},
       true,
       "",
       false},
      {"upgrade, localhost origin",
       "localhost:4321",
       "http://localhost:4321",
       {},
       {cookie},
       true,
       "",
       false},
      {"upgrade, no Origin", "127.0.0.1:4321", {}, {}, {cookie}, true, origin, false},
      {"upgrade, foreign Origin",
       "127.0.0.1:4321",
       "http://evil.example",
       {},
       {cookie},
       true,
       origin,
       false},
      {"upgrade, Origin of the other name",
       "127.0.0.1:4321",
       "http://localhost:4321",
       {},
       {cookie},
       true,
       origin,
       false},
      {"upgrade, https Origin",
       "127.0.0.1:4321",
       "https://127.0.0.1:4321",
       {},
       {cookie},
       true,
       origin,
       false},
      {"upgrade, no token", "127.0.0.1:4321", "http://127.0.0.1:4321", {}, {}, true, token, false},
  };
  // Allowed is expected exactly when the expected refusal text is empty.
  for (const GuardCase& c : cases) {
    RequestFacts facts{c.host, c.origin, c.queryToken, c.cookies, c.upgrade};
    const Verdict v = guard.check(facts);
    EXPECT_EQ(v.allowed, std::string(c.refusal).empty()) << c.what;
    EXPECT_EQ(v.refusal, c.refusal) << c.what;
    EXPECT_EQ(v.setCookie, c.setCookie) << c.what;
  }
}

// The cookie holds the token itself and covers every path. HttpOnly hides it from page scripts,
// and SameSite=Strict keeps it off cross-site requests.
TEST(RequestGuard, CookieIsHttpOnlyStrictAndNamedByPort) {
  const RequestGuard guard(4321, kToken);
  EXPECT_EQ(guard.setCookieValue(),
            std::string("corvo_token_4321=") + kToken + "; Path=/; HttpOnly; SameSite=Strict");
}

}  // namespace
}  // namespace corvo::platform
