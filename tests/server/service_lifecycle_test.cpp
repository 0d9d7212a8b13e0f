// The service as a process: its listening line, restarts over the same data folder, shutdown
// in the middle of a reply, and https/wss with a certificate authority made for the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "service_fixture.hpp"

namespace corvo::server::test {
namespace {

// Runs one server over a data folder: it registers, renames the member, gets one complete reply
// and stops. A second process is then started over the same folder, and the test checks that the
// token, name, topic, both messages and the password still work there.
TEST(ServiceLifecycle, DataSurvivesARestart) {
  TempDir temp;
  const auto data = temp.path() / "data";
  std::string token;
  Json topicId;
  Json reply;
  std::string replyText;
  {
    // The first server lives in this block, so it is stopped and destroyed before the second one
    // starts on the same folder.
    ServerProcess server(data);
    server.start();
    // The listening line must name the loopback address over plain http; any port number is
    // accepted.
    EXPECT_TRUE(std::regex_match(server.listeningLine(),
                                 std::regex("listening http://127\\.0\\.0\\.1:[0-9]+")))
        << server.listeningLine();
    const Endpoint at{server.port(), std::nullopt};
    // The @ of the address is percent-encoded as %40 in the query string.
    ASSERT_EQ(
        httpRequest(at, http::verb::post, "/login/emailCode?email=p%40example.com&type=register")
            .code(),
        200);
    // The code comes from the outbox, as a user would read it.
    std::string code;
    // Every outbox file is scanned and the last match wins; with a single registration in this
    // folder, that is the code just sent.
    for (const auto& entry : std::filesystem::directory_iterator(data / "outbox")) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      std::smatch match;
      const std::string mail = text.str();
      if (std::regex_search(mail, match, std::regex("验证码：([0-9]{6})"))) code = match[1];
    }
    const auto registered =
        httpRequest(at, http::verb::post, "/login/emailReg",
                    Json{{"email", "p@example.com"}, {"password", "pw"}, {"code", code}}.dump());
    token = registered.data().value("token", "");
    ASSERT_FALSE(token.empty()) << registered.body;
    ASSERT_EQ(
        httpRequest(at, http::verb::put, "/member", Json{{"name", "持久"}}.dump(), token).code(),
        200);
    ReplyStreamClient stream(at, token);
    const auto sent = httpRequest(
        at, http::verb::post, "/chat/send",
        Json{{"message", "记住我"}, {"topicId", nullptr}, {"withContext", false}, {"sse", true}}
            .dump(),
        token);
    // With a null topicId the send answer carries the created topic under newTopic; its id is kept
    // to look the topic up after the restart.
    topicId = sent.data()["newTopic"]["id"];
    reply = sent.data()["respMessage"]["id"];
    // At most 100 waits of 200 ms each, about 20 seconds in all, for the joined reply to end with
    // kReplyEnding.
    for (int i = 0; i < 100 && !joinFrames(stream.frames(), reply).ends_with(kReplyEnding); ++i) {
      stream.waitFrames(stream.frames().size() + 1, std::chrono::milliseconds(200));
    }
    replyText = joinFrames(stream.frames(), reply);
    ASSERT_TRUE(replyText.ends_with(kReplyEnding));
    // The first process must exit with status 0 before the second one opens the same data folder.
    EXPECT_EQ(server.stop(), 0) << server.stderrText();
  }
  ServerProcess again(data);
  again.start();
  const Endpoint at{again.port(), std::nullopt};
  // The token issued by the first process must still be accepted by the second, so sessions are
  // read back from the data folder.
  const auto status = httpRequest(at, http::verb::get, "/login/status", std::nullopt, token);
  ASSERT_EQ(status.code(), 200) << status.body;
  EXPECT_EQ(status.data()["memberInfo"]["name"], "持久");
  const auto topics = httpRequest(at, http::verb::get, "/chat/topic", std::nullopt, token);
  ASSERT_EQ(topics.data().size(), 1U);
  EXPECT_EQ(topics.data()[0]["id"], topicId);
  const auto messages =
      httpRequest(at, http::verb::get, "/chat/" + topicId.dump() + "/message", std::nullopt, token);
  // Two messages, the one sent and the reply; the stored reply must equal the streamed text
  // exactly, ending included.
  ASSERT_EQ(messages.data().size(), 2U);
  EXPECT_EQ(messages.data()[1]["message"], replyText);
  EXPECT_EQ(httpRequest(at, http::verb::post, "/login/emailLogin",
                        Json{{"email", "p@example.com"}, {"password", "pw"}}.dump())
                .code(),
            200);
  // The outbox and pages the first run wrote are kept, not rewritten.
  EXPECT_EQ(httpRequest(at, http::verb::get, "/chat/roles").data().size(), 4U);
  EXPECT_EQ(again.stop(), 0) << again.stderrText();
}

// Runs the service with a reply interval of 20 ms and a reply length of 3000, so that a stop lands
// while the reply is still streaming.
class Shutdown : public ServiceFixture {
 protected:
  std::vector<std::string> serverArgs() const override {
    return {"--reply-interval-ms", "20", "--reply-length", "3000"};
  }
};

// Stops the service while a reply streams, and checks three things. The stop must be quick and
// exit 0, and both streams must close with 1001. After a restart, the stored reply must be exactly
// the part that was streamed, without the ending.
TEST_F(Shutdown, SigtermMidReplyStoresWhatWasSentAndExitsZero) {
  const std::string token = registerUser("s@example.com");
  ReplyStreamClient stream(endpoint(), token);
  // This second stream gets no reply of its own; it checks that idle streams are closed with the
  // same code.
  ReplyStreamClient idle(endpoint(), token);
  const auto sent = call(
      http::verb::post, "/chat/send",
      Json{{"message", "很长的回答"}, {"topicId", nullptr}, {"withContext", false}, {"sse", true}},
      token);
  ASSERT_EQ(sent.code(), 200);
  // Waiting for five frames makes sure the reply is under way before the stop.
  ASSERT_TRUE(stream.waitFrames(5));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(server_->stop(), 0) << server_->stderrText();
  // The stop must finish within 4 seconds even though the reply is still being produced.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  // Streams are told the service is going away (1001).
  for (ReplyStreamClient* client : {&stream, &idle}) {
    ASSERT_TRUE(client->waitClosed(std::chrono::seconds(2)));
    EXPECT_EQ(client->closeCode(), 1001);
  }
  const std::string received = joinFrames(stream.frames(), sent.data()["respMessage"]["id"]);

  // The same ServerProcess restarts over its data folder, so the stored message can be read
  // through the API.
  server_->start();
  const std::string stored =
      storedMessage(token, sent.data()["newTopic"]["id"], sent.data()["respMessage"]["id"]);
  EXPECT_FALSE(stored.empty());
  // Missing the ending shows that the reply was cut off; it must still equal what the stream had
  // received before the close.
  EXPECT_FALSE(stored.ends_with(kReplyEnding));
  EXPECT_EQ(stored, received);
}

// A certificate authority and a "localhost" certificate it signed, made with the openssl tool.
struct TestCertificates {
  // Writes a shell script next to the output files and runs it. The paths are set either way, and
  // ok is false when the script fails.
  explicit TestCertificates(const std::filesystem::path& dir)
      : ca(dir / "ca.pem"), cert(dir / "server.pem"), key(dir / "server.key") {
    const std::filesystem::path script = dir / "make-certs.sh";
    std::ofstream(script) << R"sh(set -e
cd "$(dirname "$0")"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout ca.key -out ca.pem -days 2 -subj '/CN=Corvo Test CA' \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout server.key -out server.csr -subj '/CN=localhost'
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > ext.cnf
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -out server.pem -days 2 -extfile ext.cnf
)sh";
    // The script's output is discarded; only its exit status is kept.
    ok = std::system(("sh '" + script.string() + "' >/dev/null 2>&1").c_str()) == 0;
  }
  std::filesystem::path ca, cert, key;
  bool ok = false;
};

TEST(ServiceTls, HttpsAndWssWithTheTestAuthority) {
  TempDir temp;
  TestCertificates certs(temp.path());
  ASSERT_TRUE(certs.ok);
  ServerProcess server(temp.path() / "data",
                       {"--tls-cert", certs.cert.string(), "--tls-key", certs.key.string()});
  server.start();
  EXPECT_TRUE(std::regex_match(server.listeningLine(),
                               std::regex("listening https://127\\.0\\.0\\.1:[0-9]+")));
  // Giving caFile makes the clients speak TLS and trust only this authority, checking the name
  // localhost.
  const Endpoint secure{server.port(), certs.ca};

  const auto roles = httpRequest(secure, http::verb::get, "/chat/roles");
  ASSERT_EQ(roles.code(), 200);
  // With TLS on, the avatar URLs the service hands out use https and the localhost name.
  EXPECT_TRUE(roles.data()[0]["avatar"].get<std::string>().starts_with("https://localhost:"));

  ASSERT_EQ(
      httpRequest(secure, http::verb::post, "/login/emailCode?email=t%40example.com&type=register")
          .code(),
      200);
  std::string code;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path() / "data" / "outbox")) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    std::smatch match;
    const std::string mail = text.str();
    if (std::regex_search(mail, match, std::regex("验证码：([0-9]{6})"))) code = match[1];
  }
  const auto registered =
      httpRequest(secure, http::verb::post, "/login/emailReg",
                  Json{{"email", "t@example.com"}, {"password", "pw"}, {"code", code}}.dump());
  const std::string token = registered.data().value("token", "");
  ASSERT_FALSE(token.empty());

  ReplyStreamClient stream(secure, token);
  const auto sent = httpRequest(
      secure, http::verb::post, "/chat/send",
      Json{{"message", "加密通道"}, {"topicId", nullptr}, {"withContext", false}, {"sse", true}}
          .dump(),
      token);
  ASSERT_EQ(sent.code(), 200);
  const Json messageId = sent.data()["respMessage"]["id"];
  // Same bounded wait as in the restart test: up to 100 passes of 200 ms each for the reply's
  // ending.
  for (int i = 0; i < 100 && !joinFrames(stream.frames(), messageId).ends_with(kReplyEnding); ++i) {
    stream.waitFrames(stream.frames().size() + 1, std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(joinFrames(stream.frames(), messageId).ends_with(kReplyEnding));

  // A client that does not trust the test authority gets no answer at all.
  TempDir other;
  // A second authority made the same way, which did not sign the server's certificate.
  TestCertificates stranger(other.path());
  ASSERT_TRUE(stranger.ok);
  // Verification against the wrong authority fails the handshake, so httpRequest throws. The plain
  // request that follows gets a 3-second deadline, so a port that holds the connection open ends
  // in a timeout throw instead of waiting the default 10 seconds.
  EXPECT_ANY_THROW(
      httpRequest(Endpoint{server.port(), stranger.ca}, http::verb::get, "/chat/roles"));
  // Plain HTTP on the TLS port is not served either.
  EXPECT_ANY_THROW(httpRequest(Endpoint{server.port(), std::nullopt}, http::verb::get,
                               "/chat/roles", std::nullopt, {}, std::chrono::seconds(3)));
  EXPECT_EQ(server.stop(), 0) << server.stderrText();
}

}  // namespace
}  // namespace corvo::server::test
