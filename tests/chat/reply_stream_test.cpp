// The reply stream against a WebSocket server that misbehaves on purpose.
#include "chat/reply_stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <mutex>
#include <thread>

#include "support/run_sync.hpp"
#include "ws_fault_server.hpp"

namespace corvo::chat {
namespace {

using corvo::testing::WsFaultServer;
using corvo::testing::WsScript;
using namespace std::chrono_literals;

// What the handlers saw, in order: "frame:TEXT", "close:DETAILS", "error:DETAILS".
class Recorder {
 public:
  // Maps the frame, close and error handlers to prefixed strings, so a single vector keeps their
  // relative order.
  ReplyStream::Handlers handlers() {
    return {[this](const std::string& t) { add("frame:" + t); },
            [this](const std::string& d) { add("close:" + d); },
            [this](const std::string& d) { add("error:" + d); }};
  }
  std::vector<std::string> events() const {
    // The handlers run on the io thread while the test reads from its own thread, so both sides
    // take the lock.
    std::scoped_lock lock(mutex_);
    return events_;
  }
  // Waits until a close was seen; everything is delivered before it.
  bool waitForClose(std::chrono::milliseconds limit = 10s) const {
    // Polls every 10 ms until the deadline. It returns false on timeout, so the ASSERT fails
    // instead of the test hanging.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& e : events())
        if (e.rfind("close:", 0) == 0) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  void add(std::string e) {
    std::scoped_lock lock(mutex_);
    events_.push_back(std::move(e));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

class ReplyStreamTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so io_, guard_ and tls_ exist before thread_ starts
  // run(). The work guard keeps run() from returning while no operation is pending.
  ReplyStreamTest() : thread_([this] { io_.run(); }) {}
  // Dropping the guard and stopping the context make run() return, so the join does not block.
  ~ReplyStreamTest() override {
    guard_.reset();
    io_.stop();
    thread_.join();
  }

  std::shared_ptr<ReplyStream> open(const std::string& address, std::string token,
                                    std::chrono::milliseconds limit = 5s) {
    // runSync blocks the test thread while the open coroutine runs on io_. It returns the stream
    // or rethrows the failure, which is what the EXPECT_THROW checks rely on.
    return corvo::testing::runSync(
        io_.get_executor(),
        ReplyStream::open(io_.get_executor(), address, tls_, std::move(token), limit));
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{
      io_.get_executor()};
  boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_client};
  std::thread thread_;
};

TEST_F(ReplyStreamTest, SendsTheTokenFirstThenDeliversFramesInOrderUntilTheClose) {
  WsScript script;
  script.frames = {"A", "B", "C"};
  // Code 4000 and reason "done" must come back to the close handler as "close:code 4000 done".
  script.closeCode = 4000;
  script.closeReason = "done";
  WsFaultServer server(script);
  auto stream = open(server.address() + "/ws", "token-123");
  Recorder seen;
  stream->start(seen.handlers());
  ASSERT_TRUE(seen.waitForClose());
  // The server records only the first frame of each connection, so seeing exactly the token there
  // shows it was sent before anything else.
  EXPECT_EQ(server.firstFrames(), std::vector<std::string>{"token-123"});
  EXPECT_EQ(seen.events(),
            (std::vector<std::string>{"frame:A", "frame:B", "frame:C", "close:code 4000 done"}));
}

TEST_F(ReplyStreamTest, AConnectionResetMidReplyIsAnErrorThenAClose) {
  WsScript script;
  script.frames = {"part"};
  // A reset ends with a zero-linger close. The client must report an error and then a close
  // beginning "connection lost", and nothing after.
  script.ending = WsScript::Ending::reset;
  WsFaultServer server(script);
  auto stream = open(server.address(), "t");
  Recorder seen;
  stream->start(seen.handlers());
  ASSERT_TRUE(seen.waitForClose());
  const auto events = seen.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], "frame:part");
  EXPECT_EQ(events[1].rfind("error:", 0), 0u) << events[1];
  EXPECT_EQ(events[2].rfind("close:connection lost", 0), 0u) << events[2];
}

TEST_F(ReplyStreamTest, AFrameOverTheLimitEndsTheConnectionWithoutDeliveringIt) {
  WsScript script;
  // One byte over kFrameLimit must end the connection with an error, so "after" must never reach
  // the frame handler.
  script.frames = {"small", std::string(ReplyStream::kFrameLimit + 1, 'x'), "after"};
  WsFaultServer server(script);
  auto stream = open(server.address(), "t");
  Recorder seen;
  stream->start(seen.handlers());
  ASSERT_TRUE(seen.waitForClose());
  const auto events = seen.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "frame:small");
  for (const auto& e : events) EXPECT_NE(e, "frame:after");
  EXPECT_EQ(events[1].rfind("error:", 0), 0u) << events[1];
}

TEST_F(ReplyStreamTest, AnOpeningThatCannotCompleteFailsInsteadOfWaiting) {
  struct Case {
    const char* name;
    WsScript::Opening opening;
  };
  for (const Case& c : {Case{"no handshake answer", WsScript::Opening::silent},
                        Case{"handshake refused", WsScript::Opening::refuse}}) {
    WsScript script;
    script.opening = c.opening;
    WsFaultServer server(script);
    // Timing each case shows that the 300 ms limit ends the wait, not a stall until the test's own
    // timeout.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(open(server.address(), "t", 300ms), ReplyStreamError) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name;
  }
  // Nothing listening at all.
  std::string closedAddress;
  {
    // The server is destroyed at the end of this block, so nothing listens on its port when the
    // client opens it.
    WsFaultServer gone{WsScript{}};
    closedAddress = gone.address();
  }
  EXPECT_THROW(open(closedAddress, "t", 300ms), ReplyStreamError);
  EXPECT_THROW(open("http://127.0.0.1:1/ws", "t"), ReplyStreamError);  // not a ws address
}

}  // namespace
}  // namespace corvo::chat
