// Taking an absolute address apart for the connection and the request line.
#include "service/http_address.hpp"

#include <gtest/gtest.h>

namespace corvo::service {
namespace {

// Default ports follow the scheme (443 or 80), and the scheme matches case-insensitively while the
// host keeps its case. hostField keeps a port only when it is not the default, so h:443 gives "h",
// and it keeps the IPv6 brackets that host drops. The fragment is dropped and an empty path
// becomes "/". Spaces and non-ASCII characters in the path are percent-encoded as UTF-8.
TEST(HttpAddress, PartsOfUsableAddresses) {
  struct Case {
    const char* url;
    bool secure;
    const char* host;
    const char* port;
    const char* hostField;
    const char* target;
  };
  const Case cases[] = {
      {"https://api.example.com/chat/topic", true, "api.example.com", "443", "api.example.com",
       "/chat/topic"},
      {"HTTP://Example.com", false, "Example.com", "80", "Example.com", "/"},
      {"http://127.0.0.1:8080?x=1#frag", false, "127.0.0.1", "8080", "127.0.0.1:8080", "/?x=1"},
      {"https://[::1]:8443/p?q=[1]", true, "::1", "8443", "[::1]:8443", "/p?q=[1]"},
      {"https://h:443/a b/é", true, "h", "443", "h", "/a%20b/%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto a = parseHttpAddress(c.url);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->secure, c.secure);
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
    EXPECT_EQ(a->hostField, c.hostField);
    EXPECT_EQ(a->target, c.target);
  }
}

TEST(HttpAddress, UnusableAddresses) {
  // Refused: empty text, no scheme, a non-HTTP scheme, an empty host, credentials before the host,
  // and a space in the host.
  for (const char* url : {"", "example.com/x", "ftp://example.com/", "http://", "http:///x",
                          "https://user:pw@example.com/", "http://exa mple.com/"}) {
    EXPECT_FALSE(parseHttpAddress(url)) << url;
  }
}

}  // namespace
}  // namespace corvo::service
