// The chat store's topic and stream life against the real service (and, for the stream's
// first frame, a scripted WebSocket server).
#include <algorithm>

#include "client_harness.hpp"
#include "ws_fault_server.hpp"

namespace corvo::app {
namespace {

using testing::Client;
using testing::ClientStoresTest;

class ChatFlowTest : public ClientStoresTest {
 protected:
  // Index of the first page event at or after `from` that sets `field` to `value`.
  static std::size_t findSet(const std::vector<Json>& events, std::size_t from,
                             const std::string& field, const Json& value) {
    for (std::size_t i = from; i < events.size(); ++i) {
      const Json& e = events[i];
      if (e.contains("set") && e["set"].contains(field) && e["set"][field] == value) return i;
    }
    return events.size();
  }
  static std::size_t streamsOpened(Client& c) {
    const auto events = c.pageEvents("state://chat");
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const Json& e) {
      return e.contains("set") && e["set"].value("ws", false);
    }));
  }
};

TEST_F(ChatFlowTest, AUserWithoutTopicsStartsWithNothingOpen) {
  auto c = startClient();
  registerAccount(*c, "empty@example.com", "pw");
  EXPECT_EQ(c->onCore([&] { return c->chat().topicList(); }), Json::array());
  EXPECT_TRUE(c->onCore([&] { return c->chat().currentTopic(); }).is_null());
  EXPECT_TRUE(c->onCore([&] { return c->chat().messageList(); }).is_null());
}

TEST_F(ChatFlowTest, TopicsAreAddedAndRemovedAndTheOpenOneClosesWhenItGoes) {
  auto c = startClient();
  registerAccount(*c, "topics@example.com", "pw");
  ASSERT_FALSE(c->run(c->chat().addTopic("甲", nullptr)).has_value());
  const Json first = c->onCore([&] { return c->chat().currentTopic(); });
  ASSERT_FALSE(first.is_null());
  EXPECT_EQ(c->onCore([&] { return c->chat().messageList(); }), Json::array());
  // Topic creation carries its fields in the address, not the body: a second one within a
  // second is refused as a repeated submission.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_FALSE(c->run(c->chat().addTopic("乙", nullptr)).has_value());
  const Json second = c->onCore([&] { return c->chat().currentTopic(); });
  EXPECT_NE(second, first);

  // Removing another topic leaves the open one as it is.
  ASSERT_FALSE(c->run(c->chat().removeTopic(first)).has_value());
  EXPECT_EQ(c->onCore([&] { return c->chat().currentTopic(); }), second);
  EXPECT_EQ(c->onCore([&] { return c->chat().topicList().size(); }), 1u);

  // Removing the open one closes it; the list stays "loading" until that reset is done.
  const std::size_t before = c->pageEvents("state://chat").size();
  ASSERT_FALSE(c->run(c->chat().removeTopic(second)).has_value());
  EXPECT_TRUE(c->onCore([&] { return c->chat().currentTopic(); }).is_null());
  EXPECT_TRUE(c->onCore([&] { return c->chat().messageList(); }).is_null());
  const auto events = c->pageEvents("state://chat");
  const std::size_t closed = findSet(events, before, "currentTopic", nullptr);
  const std::size_t loaded = findSet(events, before, "topicListLoading", false);
  ASSERT_LT(closed, events.size());
  EXPECT_LT(closed, loaded);
}

TEST_F(ChatFlowTest, SigningOutLeavesTheTopicsOnScreen) {
  auto c = startClient();
  registerAccount(*c, "leave@example.com", "pw");
  ASSERT_FALSE(c->run(c->chat().addTopic("留下", nullptr)).has_value());
  const Json open = c->onCore([&] { return c->chat().currentTopic(); });
  c->onCore([&] {
    c->session().loginOut();
    return 0;
  });
  ASSERT_TRUE(
      eventually([&] { return c->onCore([&] { return c->session().token().is_null(); }); }));
  EXPECT_EQ(c->onCore([&] { return c->chat().topicList().size(); }), 1u);
  EXPECT_EQ(c->onCore([&] { return c->chat().currentTopic(); }), open);
}

TEST_F(ChatFlowTest, TheStreamIsOpenedOnceReusedAndOpenedAgainAfterTheServiceDroppedIt) {
  const std::string listen = base_.substr(std::string("http://").size());
  startService({"--listen", listen, "--reply-interval-ms", "20"});
  auto c = startClient();
  registerAccount(*c, "stream@example.com", "pw");
  ASSERT_FALSE(c->run(c->chat().sendMessage("one", false)).has_value());
  ASSERT_FALSE(c->run(c->chat().sendMessage("two", false)).has_value());
  EXPECT_EQ(streamsOpened(*c), 1u);

  // A restart of the service ends the stream mid-reply; the store lets it go.
  startService({"--listen", listen});
  ASSERT_TRUE(eventually([&] { return !c->onCore([&] { return c->chat().hasStream(); }); }));

  ASSERT_FALSE(c->run(c->chat().sendMessage("three", false)).has_value());
  EXPECT_EQ(streamsOpened(*c), 2u);
  EXPECT_TRUE(eventually([&] {
    return c->onCore([&] {
      const Json& list = c->chat().messageList();
      return list.is_array() && !list.back().value("message", "").empty();
    });
  })) << "the reply did not grow through the new stream";
}

TEST_F(ChatFlowTest, WithoutATokenTheStreamGetsNullAndAStreamClosedAtOnceIsNotKept) {
  corvo::testing::WsFaultServer replies{corvo::testing::WsScript{}};
  auto c = startClient(replies.address());
  auto failure = c->run(c->chat().sendMessage("hello", false));
  EXPECT_TRUE(failure.has_value());  // nobody is signed in: the post is refused
  EXPECT_EQ(replies.firstFrames(), std::vector<std::string>{"null"});
  EXPECT_TRUE(eventually([&] { return !c->onCore([&] { return c->chat().hasStream(); }); }));
}

}  // namespace
}  // namespace corvo::app
