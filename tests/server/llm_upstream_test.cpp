// Replies from an OpenAI-compatible upstream: a small fake chat-completions server in the test
// records what corvo-server asks and streams back deltas, which must arrive as the fragments.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <mutex>
#include <regex>
#include <thread>

#include "service_fixture.hpp"

namespace corvo::server::test {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// head is the raw request head, including the blank line that ends it; body is the request body
// parsed as JSON.
struct UpstreamRequest {
  std::string head;
  Json body;
};

// Serves each connection with the next canned answer, in order.
class FakeUpstream {
 public:
  // Binding port 0 on loopback lets the system pick a free port. thread_ is the last member, so
  // the serving thread starts only after every member it uses exists.
  explicit FakeUpstream(std::vector<std::string> answers)
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        answers_(std::move(answers)) {
    thread_ = std::thread([this] { serve(); });
  }
  // stopping_ is set before the poke, so the woken serve() returns instead of handling the poke as
  // a request.
  ~FakeUpstream() {
    stopping_ = true;
    // A blocking accept() does not notice a close from another thread: connect to end it.
    boost::system::error_code ignored;
    asio::io_context io;
    tcp::socket poke(io);
    poke.connect(acceptor_.local_endpoint(), ignored);
    poke.close(ignored);
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  // A copy is returned under the lock, because the serving thread may still be appending.
  std::vector<UpstreamRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // There is one accepted connection per canned answer, in order; after the last answer no further
  // connection is served. read_until may read past the head, so any body bytes it already buffered
  // are kept before reading up to Content-Length.
  void serve() {
    for (const std::string& answer : answers_) {
      boost::system::error_code error;
      tcp::socket socket(io_);
      acceptor_.accept(socket, error);
      if (error || stopping_) return;
      asio::streambuf buffer;
      // headEnd is the offset just past "\r\n\r\n" inside the buffered bytes.
      const std::size_t headEnd = asio::read_until(socket, buffer, "\r\n\r\n", error);
      if (error) return;
      std::string data(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
      std::string head = data.substr(0, headEnd);
      std::string body = data.substr(headEnd);
      std::smatch match;
      std::size_t length = 0;
      // Without a Content-Length header, length stays 0 and the body is only what arrived with the
      // head.
      if (std::regex_search(head, match, std::regex("[Cc]ontent-[Ll]ength: ([0-9]+)"))) {
        length = std::stoul(match[1]);
      }
      // For example, with Content-Length 120 and 50 body bytes already buffered, reading continues
      // until at least 120 bytes are held.
      while (body.size() < length) {
        char chunk[4096];
        const std::size_t n = socket.read_some(asio::buffer(chunk), error);
        if (error) return;
        body.append(chunk, n);
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back({head, Json::parse(body, nullptr, false)});
      }
      // The answer goes out in small writes, as a model streams.
      for (std::size_t at = 0; at < answer.size(); at += 7) {
        asio::write(socket, asio::buffer(answer.substr(at, 7)), error);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // The answers say Connection: close and the streams carry no length, so the end of the body
      // is this shutdown.
      socket.shutdown(tcp::socket::shutdown_both, error);
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::vector<std::string> answers_;
  std::mutex mutex_;
  std::vector<UpstreamRequest> requests_;
  // This flag is atomic because the destructor's thread writes it while serve() reads it.
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

// Builds a complete event-stream HTTP response. Each delta becomes one data: event holding a chunk
// whose choices[0].delta.content is the delta.
std::string streamOf(const std::vector<std::string>& deltas) {
  std::string events;
  for (const std::string& delta : deltas) {
    events +=
        "data: " +
        Json{{"choices", Json::array({{{"index", 0}, {"delta", {{"content", delta}}}}})}}.dump() +
        "\n\n";
  }
  // The comment line must be skipped by the reader, and [DONE] marks the end of the reply.
  events += ": keep-alive comment\n\ndata: [DONE]\n\n";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" + events;
}

class LlmUpstream : public ServiceFixture {
 protected:
  // serverArgs dereferences upstream_, so the fake is built before the service is set up. Its
  // three answers are consumed in order by this fixture's three sends: two streams, then a 503.
  void SetUp() override {
    upstream_ = std::make_unique<FakeUpstream>(std::vector<std::string>{
        streamOf({"你好", "，", "**世界**", "\n\n```py\nprint(1)\n```"}),
        streamOf({"第二", "次"}),
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbusy",
    });
    ::setenv("CORVO_LLM_API_KEY", "sk-test-key", 1);
    // The API key is in the environment only while the service starts; the test later finds it in
    // the Bearer header sent upstream.
    ServiceFixture::SetUp();
    ::unsetenv("CORVO_LLM_API_KEY");
  }
  std::vector<std::string> serverArgs() const override {
    // The base URL ends in "/v1/", and the upstream must still see the path /v1/chat/completions.
    return {"--llm-base-url", "http://127.0.0.1:" + std::to_string(upstream_->port()) + "/v1/",
            "--llm-model", "corvo-test-model"};
  }
  // Up to 50 rounds are tried, each waiting up to 200 ms for one more frame, so the wait is
  // bounded near 10 s. If the texts never match, the last stored text is returned anyway.
  std::string waitReply(ReplyStreamClient& stream, const Json& messageId, const std::string& token,
                        const Json& topicId) {
    // Upstream replies carry no fixed ending: wait until the stored text matches the frames
    // and no frame came for a while.
    std::string stored;
    for (int i = 0; i < 50; ++i) {
      const bool more =
          stream.waitFrames(stream.frames().size() + 1, std::chrono::milliseconds(200));
      stored = storedMessage(token, topicId, messageId);
      // A round that timed out with a non-empty stored text equal to the joined frames counts as a
      // finished reply.
      if (!more && !stored.empty() && stored == joinFrames(stream.frames(), messageId)) break;
    }
    return stored;
  }
  std::unique_ptr<FakeUpstream> upstream_;
};

TEST_F(LlmUpstream, DeltasArriveAsFragmentsAndTheRequestCarriesContext) {
  const std::string token = registerUser("llm@example.com");
  ReplyStreamClient stream(endpoint(), token);
  const auto roles = call(http::verb::get, "/chat/roles");
  const Json role = roles.data()[1];
  const auto topic =
      call(http::verb::post, "/chat/topic?name=t&roleId=" + role["id"].dump(), std::nullopt, token);
  const Json topicId = topic.data()["id"];

  const auto first = call(
      http::verb::post, "/chat/send",
      Json{{"message", "问候一下"}, {"topicId", topicId}, {"withContext", false}, {"sse", true}},
      token);
  ASSERT_EQ(first.code(), 200);
  const Json firstId = first.data()["respMessage"]["id"];
  const std::string stored = waitReply(stream, firstId, token, topicId);
  EXPECT_EQ(stored, "你好，**世界**\n\n```py\nprint(1)\n```");
  // One frame per delta, unchanged.
  std::vector<std::string> fragments;
  // Each frame is a JSON object whose message field carries one fragment.
  for (const auto& frame : stream.frames()) fragments.push_back(Json::parse(frame)["message"]);
  EXPECT_EQ(fragments,
            (std::vector<std::string>{"你好", "，", "**世界**", "\n\n```py\nprint(1)\n```"}));

  const auto second = call(
      http::verb::post, "/chat/send",
      Json{{"message", "再来"}, {"topicId", topicId}, {"withContext", true}, {"sse", true}}, token);
  ASSERT_EQ(second.code(), 200);
  EXPECT_EQ(waitReply(stream, second.data()["respMessage"]["id"], token, topicId), "第二次");

  const auto requests = upstream_->requests();
  // The third send has not happened yet, so exactly two upstream requests are recorded.
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_TRUE(requests[0].head.starts_with("POST /v1/chat/completions HTTP/1.1\r\n"))
      << requests[0].head;
  EXPECT_NE(requests[0].head.find("Bearer sk-test-key"), std::string::npos);
  EXPECT_EQ(requests[0].body["model"], "corvo-test-model");
  EXPECT_EQ(requests[0].body["stream"], true);
  const Json& plain = requests[0].body["messages"];
  // With withContext false, the request carries only the system prompt and the new message.
  ASSERT_EQ(plain.size(), 2U);  // the role's prompt and the message
  EXPECT_EQ(plain[0]["role"], "system");
  EXPECT_EQ(plain[1], (Json{{"role", "user"}, {"content", "问候一下"}}));
  const Json& withContext = requests[1].body["messages"];
  // With withContext true, the earlier exchange comes first: system, the first user message, the
  // stored assistant reply, then the new message.
  ASSERT_EQ(withContext.size(), 4U);
  EXPECT_EQ(withContext[1], (Json{{"role", "user"}, {"content", "问候一下"}}));
  EXPECT_EQ(withContext[2]["role"], "assistant");
  EXPECT_EQ(withContext[2]["content"], stored);
  EXPECT_EQ(withContext[3], (Json{{"role", "user"}, {"content", "再来"}}));

  // An upstream failure ends the reply with a note instead of leaving it empty.
  const auto third = call(
      http::verb::post, "/chat/send",
      Json{{"message", "三"}, {"topicId", topicId}, {"withContext", false}, {"sse", true}}, token);
  ASSERT_EQ(third.code(), 200);
  const std::string failed = waitReply(stream, third.data()["respMessage"]["id"], token, topicId);
  // The third canned answer is the 503 "busy", and the stored reply must end with the failure
  // note.
  EXPECT_NE(failed.find("回复生成失败"), std::string::npos) << failed;
}

}  // namespace
}  // namespace corvo::server::test
