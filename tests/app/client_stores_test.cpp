// The session and chat stores against the real reference service, through the real request
// pipeline, bridge and reply stream.
#include "client_harness.hpp"
#include "service/records.hpp"

namespace corvo::app {
namespace {

using testing::ClientStoresTest;

TEST_F(ClientStoresTest, SessionSurvivesARestartAndLogoutForgetsIt) {
  {
    auto c = startClient();
    EXPECT_FALSE(c->run(c->session().init()));  // no stored token: nothing happens
    EXPECT_FALSE(c->onCore([&] { return c->session().logging(); }));
    registerAccount(*c, "restart@example.com", "secret-1");
    EXPECT_TRUE(c->onCore([&] { return c->session().token().is_string(); }));
  }
  auto c = startClient();
  EXPECT_TRUE(c->run(c->session().init()));
  EXPECT_TRUE(c->onCore([&] { return c->session().userInfo().is_object(); }));
  const auto sessionEvents = c->pageEvents("state://session");
  EXPECT_FALSE(sessionEvents.empty());

  c->onCore([&] {
    c->session().loginOut();
    return 0;
  });
  ASSERT_TRUE(
      eventually([&] { return c->onCore([&] { return c->session().token().is_null(); }); }));
  ASSERT_TRUE(eventually([&] { return c->store().get(".user.dat", "Admin-Token").is_null(); }));
  auto again = startClient();
  EXPECT_FALSE(again->run(again->session().init()));
}

TEST_F(ClientStoresTest, FailedLoginForgetsTheTokenAndTheRememberedLogin) {
  auto c = startClient();
  registerAccount(*c, "forget@example.com", "right-pw");
  c->session().saveUserCertificate("forget@example.com", "right-pw");
  service::ApiResult bad = c->run(c->session().login("forget@example.com", "wrong-pw"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, 500);
  EXPECT_FALSE(c->onCore([&] { return c->session().logging(); }));
  EXPECT_TRUE(c->store().get(".user.dat", "Admin-Token").is_null());
  auto restarted = startClient();
  EXPECT_FALSE(restarted->run(restarted->session().init()));
}

TEST_F(ClientStoresTest, AFirstSendCreatesATopicAndTheReplyStreamsIntoIt) {
  // Fragments that arrive before the send's result has listed the reply are dropped by
  // design; paced replies keep the whole text after the list reload, even on a busy machine.
  startService({"--reply-interval-ms", "150"});
  auto c = startClient();
  registerAccount(*c, "chat@example.com", "pw-chat");
  ASSERT_FALSE(c->run(c->chat().init()).has_value());
  EXPECT_TRUE(c->onCore([&] { return c->chat().messageList().is_null(); }));

  auto failure = c->run(c->chat().sendMessage("你好，讲个笑话", false));
  ASSERT_FALSE(failure.has_value()) << failure->message;
  Json topic = c->onCore([&] { return c->chat().currentTopic(); });
  ASSERT_FALSE(topic.is_null());
  EXPECT_TRUE(c->onCore([&] { return c->chat().hasStream(); }));
  Json list = c->onCore([&] { return c->chat().messageList(); });
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["message"], "你好，讲个笑话");
  EXPECT_EQ(c->onCore([&] { return c->chat().topicList().size(); }), 1u);

  // The text grown from fragments ends equal to what the service stored. The service keeps
  // the text as it grows, so the comparison waits for the whole reply (at least 300 code
  // points, --reply-length).
  auto storedReply = [&] {
    service::ApiResult r = c->run(service::listMessages(c->api(), topic));
    return r.ok() ? service::dataOf(r.envelope()).back().value("message", "") : std::string();
  };
  auto codePoints = [](const std::string& text) {
    std::size_t n = 0;
    for (unsigned char ch : text) n += (ch & 0xC0) != 0x80 ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(eventually(
      [&] {
        std::string grown =
            c->onCore([&] { return c->chat().messageList()[1].value("message", ""); });
        return codePoints(grown) >= 300 && grown == storedReply();
      },
      std::chrono::seconds(40)))
      << "reply text differs from the stored one";
  // Fragments crossed to the page as appends, never as the whole list.
  auto appends = c->pageEvents("state://chat");
  std::size_t fragments = 0;
  for (const auto& e : appends) fragments += e.contains("append") ? 1 : 0;
  EXPECT_GT(fragments, 1u);
}

TEST_F(ClientStoresTest, RapidSwitchingEndsWithTheMessagesOfTheOpenTopic) {
  auto c = startClient();
  registerAccount(*c, "switch@example.com", "pw-switch");
  ASSERT_FALSE(c->run(c->chat().addTopic("第一", nullptr)).has_value());
  Json first = c->onCore([&] { return c->chat().currentTopic(); });
  ASSERT_FALSE(c->run(c->chat().sendMessage("one", false)).has_value());
  ASSERT_FALSE(c->run(c->chat().addTopic("第二", nullptr)).has_value());
  Json second = c->onCore([&] { return c->chat().currentTopic(); });
  EXPECT_EQ(c->onCore([&] { return c->chat().messageList(); }), Json::array());

  // Many switches in flight at once; the last one names the open topic.
  std::vector<boost::asio::awaitable<chat::Failure>> switches;
  for (int i = 0; i < 9; ++i)
    switches.push_back(c->chat().switchTopic(i % 2 == 0 ? first : second));
  c->startTogether(std::move(switches));
  ASSERT_TRUE(
      eventually([&] { return !c->onCore([&] { return c->chat().messageListLoading(); }); }));
  EXPECT_EQ(c->onCore([&] { return c->chat().currentTopic(); }), first);
  Json list = c->onCore([&] { return c->chat().messageList(); });
  ASSERT_GE(list.size(), 1u);
  EXPECT_EQ(list[0]["message"], "one");

  // Removing the open topic beside a switch to it (the delete mark's click) closes it.
  std::vector<boost::asio::awaitable<chat::Failure>> click;
  click.push_back(c->chat().removeTopic(first));
  click.push_back(c->chat().switchTopic(first));
  c->startTogether(std::move(click));
  ASSERT_TRUE(eventually([&] {
    return c->onCore([&] {
      return c->chat().currentTopic().is_null() && !c->chat().messageListLoading() &&
             !c->chat().topicListLoading();
    });
  }));
  EXPECT_TRUE(c->onCore([&] { return c->chat().messageList().is_null(); }));
  EXPECT_EQ(c->onCore([&] { return c->chat().topicList().size(); }), 1u);
}

TEST_F(ClientStoresTest, SwitchingOnANarrowWindowClosesTheOpenPanel) {
  auto c = startClient();
  registerAccount(*c, "narrow@example.com", "pw-narrow");
  ASSERT_FALSE(c->run(c->chat().addTopic("t", nullptr)).has_value());
  Json topic = c->onCore([&] { return c->chat().currentTopic(); });
  c->run(c->chat().switchTopic(topic));
  EXPECT_TRUE(c->onCore([&] { return c->layout().asideOpen(); }));  // wide: untouched
  c->onCore([&] {
    c->layout().setNarrow(true);
    c->layout().setAsideOpen(true);
    return 0;
  });
  c->run(c->chat().switchTopic(topic));
  EXPECT_FALSE(c->onCore([&] { return c->layout().asideOpen(); }));
}

}  // namespace
}  // namespace corvo::app
