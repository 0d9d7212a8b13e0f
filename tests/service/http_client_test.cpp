// The HTTP transport against the loopback fault server: answers of any status come back as
// answers, and every way an answer can fail to arrive comes back as one transport failure.
#include "service/http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include "fault_server.hpp"
#include "run_awaitable.hpp"
#include "support/temp_dir.hpp"
#include "test_certificates.hpp"

namespace corvo::service {
namespace {

using testing::FaultReply;
using testing::FaultServer;
using testing::ReceivedRequest;
using Mode = FaultReply::Mode;
using namespace std::chrono_literals;

// Sets only the method and URL; every other field keeps its default.
HttpRequest req(std::string method, std::string url) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  return r;
}

// One io_context and one shared client; send runs a request to completion on io_. The overload
// that takes a client serves tests that build their own, such as the HTTPS ones.
class HttpClientTest : public ::testing::Test {
 protected:
  HttpOutcome send(HttpClient& client, HttpRequest request) {
    return testing::runAwaitable(io_, client.request(std::move(request)));
  }
  HttpOutcome send(HttpRequest request) { return send(client_, std::move(request)); }

  boost::asio::io_context io_;
  HttpClient client_{io_.get_executor()};
};

TEST_F(HttpClientTest, SendsMethodTargetHeadersAndBodyAndReturnsTheAnswer) {
  FaultServer server([](const ReceivedRequest&) {
    FaultReply r = FaultReply::json(R"({"code":200})", 201);
    r.headers.emplace_back("X-Answer", "yes");
    return r;
  });
  HttpRequest req;
  req.method = "PUT";
  req.url = server.base() + "/member?x=1";
  req.headers = {{"Accept", "application/json"}, {"Content-Type", "text/plain"}};
  req.body = "名字";
  HttpOutcome out = send(req);
  ASSERT_TRUE(out.ok()) << out.failure().text;
  EXPECT_EQ(out.response().status, 201u);
  EXPECT_EQ(out.response().body, R"({"code":200})");
  EXPECT_EQ(out.response().header("x-answer"), "yes");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].target, "/member?x=1");
  EXPECT_EQ(seen[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].header("Content-Type"), "text/plain");
  EXPECT_EQ(seen[0].body, "名字");
}

// With only a URL set, the server sees no announced body and no Content-Type.
TEST_F(HttpClientTest, RequestWithoutBodySendsNone) {
  FaultServer server(nullptr);
  HttpRequest req;
  req.url = server.base() + "/chat/topic";
  ASSERT_TRUE(send(req).ok());
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].hasBody);
  EXPECT_FALSE(seen[0].header("Content-Type"));
}

// The client escapes the path, so the server receives the encoded target.
TEST_F(HttpClientTest, NonAsciiAndSpacesInThePathAreEscaped) {
  FaultServer server(nullptr);
  HttpRequest req;
  req.url = server.base() + "/page/关于 us";
  ASSERT_TRUE(send(req).ok());
  EXPECT_EQ(server.requests().at(0).target, "/page/%E5%85%B3%E4%BA%8E%20us");
}

// A 302 comes back as an ordinary answer; its Location is not requested, so the server sees a
// single request.
TEST_F(HttpClientTest, RedirectIsReturnedNotFollowed) {
  FaultServer server([](const ReceivedRequest& r) {
    if (r.target == "/moved") {
      FaultReply reply;
      reply.status = 302;
      reply.headers = {{"Location", "/elsewhere"}};
      return reply;
    }
    return FaultReply::json("{}");
  });
  HttpOutcome out = send(req("GET", server.base() + "/moved"));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.response().status, 302u);
  EXPECT_EQ(out.response().header("Location"), "/elsewhere");
  EXPECT_EQ(server.requests().size(), 1u);
}

// Three requests in a row share one accepted connection.
TEST_F(HttpClientTest, KeepAliveConnectionIsReused) {
  FaultServer server(nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(send(req("GET", server.base() + "/a")).ok());
  EXPECT_EQ(server.connectionsAccepted(), 1);
}

// After a Connection: close answer, the next request opens a new connection.
TEST_F(HttpClientTest, ConnectionClosedByTheServerIsNotReused) {
  FaultServer server([](const ReceivedRequest&) {
    FaultReply r = FaultReply::json("{}");
    r.mode = Mode::answerClose;
    return r;
  });
  ASSERT_TRUE(send(req("GET", server.base() + "/a")).ok());
  ASSERT_TRUE(send(req("GET", server.base() + "/a")).ok());
  EXPECT_EQ(server.connectionsAccepted(), 2);
}

// A pooled connection that closes before any answer byte has the request resent once on a new
// connection, even for a POST. The server sees /second twice, on connection 1 and then on
// connection 2.
TEST_F(HttpClientTest, StalePooledConnectionIsRetriedOnceOnAFreshOne) {
  // The second request arrives on the kept connection, which the server then drops unanswered,
  // as a server does when its idle time-out strikes just as the request is sent.
  FaultServer server([](const ReceivedRequest& r) {
    if (r.connection == 1 && r.target == "/second") {
      FaultReply drop;
      drop.mode = Mode::closeNoAnswer;
      return drop;
    }
    return FaultReply::json(R"({"ok":true})");
  });
  ASSERT_TRUE(send(req("GET", server.base() + "/first")).ok());
  HttpOutcome out = send(req("POST", server.base() + "/second"));
  ASSERT_TRUE(out.ok()) << out.failure().text;
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].connection, 1);
  EXPECT_EQ(seen[2].connection, 2);
  EXPECT_EQ(seen[2].target, "/second");
}

// The same drop on a freshly opened connection is a brokenOff failure and is not resent, so only
// one request arrives.
TEST_F(HttpClientTest, FreshConnectionDroppedUnansweredIsNotRetried) {
  FaultServer server([](const ReceivedRequest&) {
    FaultReply drop;
    drop.mode = Mode::closeNoAnswer;
    return drop;
  });
  HttpOutcome out = send(req("POST", server.base() + "/once"));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.failure().kind, TransportFailureKind::brokenOff);
  EXPECT_EQ(server.requests().size(), 1u);
}

// Here the answer's head and 500 of 1000 body bytes arrive before the reset. The connection was
// reused, but answer bytes arrived, so it is not resent.
TEST_F(HttpClientTest, ReusedConnectionThatBreaksAfterAnswerBytesIsNotRetried) {
  FaultServer server([](const ReceivedRequest& r) {
    if (r.target == "/second") {
      FaultReply broken;
      broken.mode = Mode::resetMidBody;
      broken.body = std::string(1000, 'x');
      return broken;
    }
    return FaultReply::json("{}");
  });
  ASSERT_TRUE(send(req("GET", server.base() + "/first")).ok());
  HttpOutcome out = send(req("POST", server.base() + "/second"));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.failure().kind, TransportFailureKind::brokenOff);
  EXPECT_EQ(server.requests().size(), 2u);
}

struct FailureCase {
  const char* name;
  FaultReply reply;
  TransportFailureKind kind;
};

// No status or headers are set, so the status stays 200 and an answer carries only Content-Length.
FaultReply withMode(Mode mode, std::string body = {}, std::size_t repeat = 1) {
  FaultReply r;
  r.mode = mode;
  r.body = std::move(body);
  r.repeatBody = repeat;
  return r;
}

// Each case gets its own server. A reset or a close gives brokenOff, 17 MiB gives tooLarge, text
// without a status line gives protocol, and silence gives timeout. Every failure must also carry
// some text.
TEST_F(HttpClientTest, EachBrokenAnswerEndsInItsTransportFailure) {
  const std::string mebibyte(1024 * 1024, 'x');
  const FailureCase cases[] = {
      {"reset in the middle of the body", withMode(Mode::resetMidBody, std::string(4096, 'x')),
       TransportFailureKind::brokenOff},
      {"closed without an answer", withMode(Mode::closeNoAnswer), TransportFailureKind::brokenOff},
      {"body above 16 MiB", withMode(Mode::answer, mebibyte, 17), TransportFailureKind::tooLarge},
      {"not HTTP at all", withMode(Mode::raw, "hello there\r\n\r\n"),
       TransportFailureKind::protocol},
      {"never answers", withMode(Mode::neverAnswer), TransportFailureKind::timeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // c is captured by reference; the server is destroyed at the end of each iteration, before c
    // moves on.
    FaultServer server([&c](const ReceivedRequest&) { return c.reply; });
    HttpRequest request = req("GET", server.base() + "/x");
    // Only the silent server needs the time-out; the others must fail for their own reason.
    if (c.reply.mode == Mode::neverAnswer) request.timeout = 300ms;
    HttpOutcome out = send(request);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.failure().kind, c.kind) << out.failure().text;
    EXPECT_FALSE(out.failure().text.empty());
  }
}

// Exactly 16 MiB, 16 × 1,048,576 = 16,777,216 bytes, is accepted, so together with the 17 MiB case
// the limit lies between 16 and 17 MiB and includes 16 MiB.
TEST_F(HttpClientTest, BodyJustUnderTheLimitIsAccepted) {
  const std::string mebibyte(1024 * 1024, 'x');
  FaultServer server([&](const ReceivedRequest&) { return withMode(Mode::answer, mebibyte, 16); });
  HttpOutcome out = send(req("GET", server.base() + "/big"));
  ASSERT_TRUE(out.ok()) << out.failure().text;
  EXPECT_EQ(out.response().body.size(), 16u * 1024 * 1024);
}

TEST_F(HttpClientTest, RefusedConnectionIsUnreachable) {
  unsigned short port;
  {
    boost::asio::ip::tcp::acceptor probe(io_, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port = probe.local_endpoint().port();
  }
  HttpOutcome out = send(req("GET", "http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.failure().kind, TransportFailureKind::unreachable);
}

// No server is involved: each of these addresses fails as badAddress before any connection
// attempt.
TEST_F(HttpClientTest, UnusableAddressesAreRefusedBeforeConnecting) {
  for (const char* url : {"ftp://127.0.0.1/x", "not an address", "http:///nohost", ""}) {
    SCOPED_TRACE(url);
    HttpOutcome out = send(req("GET", url));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.failure().kind, TransportFailureKind::badAddress);
  }
}

// Both requests run on one client and one io_context.
TEST_F(HttpClientTest, SlowRequestDoesNotHoldUpAnother) {
  FaultServer server([](const ReceivedRequest& r) {
    return r.target == "/slow" ? withMode(Mode::neverAnswer) : FaultReply::json("{}");
  });
  HttpRequest slow = req("GET", server.base() + "/slow");
  slow.timeout = 2s;
  // Both requests start here, but neither makes progress until the loop below runs io_.
  auto slowDone = boost::asio::co_spawn(io_, client_.request(slow), boost::asio::use_future);
  auto quickDone = boost::asio::co_spawn(io_, client_.request(req("GET", server.base() + "/quick")),
                                         boost::asio::use_future);
  // The quick request completes while the slow one is still waiting for its answer.
  while (quickDone.wait_for(0s) != std::future_status::ready) io_.run_one();
  EXPECT_NE(slowDone.wait_for(0s), std::future_status::ready);
  EXPECT_TRUE(quickDone.get().ok());
  // Runs the remaining work until the slow request's 2 s time-out fires.
  io_.run();
  EXPECT_EQ(slowDone.get().failure().kind, TransportFailureKind::timeout);
}

// Sets the certificate file the client is given to trust.
HttpClientOptions options(std::filesystem::path authority) {
  HttpClientOptions o;
  o.extraAuthority = std::move(authority);
  return o;
}

// dir_ is declared before certs_, so the directory exists when the certificates are written into
// it.
class HttpsTest : public HttpClientTest {
 protected:
  corvo::testing::TempDir dir_;
  corvo::testing::TestCertificates certs_{dir_.path()};
};

// The certificate names DNS:localhost and IP:127.0.0.1. Connecting by name must send "localhost"
// as the server name, and connecting by address verifies through the IP entry.
TEST_F(HttpsTest, TrustedCertificateForTheHostIsAcceptedWithServerName) {
  FaultServer server(nullptr, certs_.serverContext("localhost", "DNS:localhost,IP:127.0.0.1"));
  HttpClient client(io_.get_executor(), options(certs_.authorityFile()));
  HttpOutcome out = send(client, req("GET", server.base("localhost") + "/ok"));
  ASSERT_TRUE(out.ok()) << out.failure().text;
  EXPECT_EQ(out.response().status, 200u);
  EXPECT_EQ(server.requests().at(0).serverName, "localhost");

  HttpOutcome byAddress = send(client, req("GET", server.base("127.0.0.1") + "/ok"));
  EXPECT_TRUE(byAddress.ok()) << byAddress.failure().text;
}

// The certificate names only other.example, so a connection to localhost fails as tls. The
// handshake fails, so no request is ever recorded.
TEST_F(HttpsTest, WrongHostNameIsRefused) {
  FaultServer server(nullptr, certs_.serverContext("other", "DNS:other.example"));
  HttpClient client(io_.get_executor(), options(certs_.authorityFile()));
  HttpOutcome out = send(client, req("GET", server.base("localhost") + "/x"));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.failure().kind, TransportFailureKind::tls) << out.failure().text;
  EXPECT_TRUE(server.requests().empty());
}

// The certificate comes from a different authority, and both clients refuse it: the one trusting
// the test authority and the one built with default options.
TEST_F(HttpsTest, UnknownAuthorityIsRefused) {
  FaultServer server(nullptr, certs_.serverContext("localhost", "DNS:localhost", "stranger"));
  HttpClient trustsOther(io_.get_executor(), options(certs_.authorityFile()));
  HttpClient systemOnly(io_.get_executor());
  for (HttpClient* client : {&trustsOther, &systemOnly}) {
    HttpOutcome out = send(*client, req("GET", server.base("localhost") + "/x"));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.failure().kind, TransportFailureKind::tls) << out.failure().text;
  }
  EXPECT_TRUE(server.requests().empty());
}

// A missing authority file throws when the client is built, not on its first request.
TEST_F(HttpsTest, MissingAuthorityFileIsAnErrorAtConstruction) {
  EXPECT_THROW(HttpClient(io_.get_executor(), options(dir_.path() / "absent.pem")),
               std::runtime_error);
}

}  // namespace
}  // namespace corvo::service
