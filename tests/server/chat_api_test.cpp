// Topics, messages, roles, sending and usage over the real service.
#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace corvo::server::test {
namespace {

// Registers one user before each test and keeps its token for the calls.
class Chat : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    token_ = registerUser("chat@example.com");
  }
  std::string token_;
};

TEST_F(Chat, TopicsAreCreatedListedAndDeletedPerUser) {
  // Roles are fetched without a token; the test uses the first of at least three roles.
  const auto roles = call(http::verb::get, "/chat/roles");
  ASSERT_EQ(roles.code(), 200);
  ASSERT_GE(roles.data().size(), 3U);
  const Json role = roles.data()[0];

  // In the query both + and %20 decode to a space.
  const auto named =
      call(http::verb::post, "/chat/topic?name=my+first%20topic", std::nullopt, token_);
  ASSERT_EQ(named.code(), 200) << named.body;
  EXPECT_EQ(named.data()["name"], "my first topic");
  EXPECT_TRUE(named.data()["id"].is_number_integer());

  const auto withRole =
      call(http::verb::post, "/chat/topic?name=&roleId=" + role["id"].dump(), std::nullopt, token_);
  ASSERT_EQ(withRole.code(), 200) << withRole.body;
  EXPECT_EQ(withRole.data()["name"], role["name"]);  // an empty name takes the role's
  EXPECT_EQ(withRole.data()["roleId"], role["id"]);

  const auto list = call(http::verb::get, "/chat/topic", std::nullopt, token_);
  ASSERT_EQ(list.data().size(), 2U);
  EXPECT_EQ(list.data()[0]["id"], withRole.data()["id"]);  // newest first

  // Another user sees none of them and cannot delete them.
  const std::string other = registerUser("other@example.com");
  EXPECT_TRUE(call(http::verb::get, "/chat/topic", std::nullopt, other).data().empty());
  const std::string namedPath = "/chat/topic/" + named.data()["id"].dump();
  // Another user's topic cannot be deleted or have its messages listed; both calls get code 500.
  EXPECT_EQ(call(http::verb::delete_, namedPath, std::nullopt, other).code(), 500);
  EXPECT_EQ(
      call(http::verb::get, "/chat/" + named.data()["id"].dump() + "/message", std::nullopt, other)
          .code(),
      500);

  EXPECT_EQ(call(http::verb::delete_, namedPath, std::nullopt, token_).code(), 200);
  // Deleting the same topic twice fails the second time with the not-found message.
  const auto gone = call(http::verb::delete_, namedPath, std::nullopt, token_);
  EXPECT_EQ(gone.code(), 500);
  EXPECT_EQ(gone.msg(), "会话不存在");
  EXPECT_EQ(call(http::verb::get, "/chat/topic", std::nullopt, token_).data().size(), 1U);
}

// An unknown role and a 51-character name are refused by rule (500). A non-numeric role id, bytes
// that are not UTF-8 and a broken percent escape are bad requests (400). None of them creates a
// topic, and a request with no token gets 401.
TEST_F(Chat, TopicCreationErrors) {
  struct Case {
    std::string target;
    unsigned status;
    int code;
  };
  const Case cases[] = {
      {"/chat/topic?name=x&roleId=999999", 200, 500},  // unknown role
      {"/chat/topic?name=x&roleId=abc", 400, 400},
      {"/chat/topic?name=" + std::string(51, 'n'), 200, 500},
      {"/chat/topic?name=%FF%FE", 400, 400},  // not UTF-8
      {"/chat/topic?name=%ZZ", 400, 400},     // broken escape
  };
  for (const Case& c : cases) {
    const auto answer = call(http::verb::post, c.target, std::nullopt, token_);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(answer.code(), c.code) << c.target << " " << answer.body;
  }
  EXPECT_EQ(call(http::verb::post, "/chat/topic?name=x").code(), 401);
  EXPECT_TRUE(call(http::verb::get, "/chat/topic", std::nullopt, token_).data().empty());
}

TEST_F(Chat, SendWithoutTopicCreatesOneAndStoresTheStreamedReply) {
  // The stream client is opened before the send so that its frames include this reply.
  ReplyStreamClient stream(endpoint(), token_);
  const std::string text = "  帮我写一首关于秋天的诗\n要求七言  ";
  const Json result = sendAndWait(token_, stream, text);
  ASSERT_TRUE(result.contains("newTopic")) << result;
  const Json topic = result["newTopic"];
  EXPECT_EQ(topic["name"], "帮我写一首关于秋天的诗");  // first line, trimmed
  EXPECT_EQ(result["reqMessage"]["message"], text);
  EXPECT_EQ(result["reqMessage"]["role"], "user");
  EXPECT_EQ(result["respMessage"]["role"], "assistant");
  // The reply is empty in the send result; its text arrives only as frames.
  EXPECT_EQ(result["respMessage"]["message"], "");
  EXPECT_EQ(result["respMessage"]["topicId"], topic["id"]);

  // The frames for this reply id, joined, must end with kReplyEnding and match the message stored
  // afterwards.
  const std::string joined = joinFrames(stream.frames(), result["respMessage"]["id"]);
  EXPECT_TRUE(joined.ends_with(kReplyEnding));
  EXPECT_GT(stream.frames().size(), 10U);  // fragments, not one piece
  for (const std::string& frame : stream.frames()) {
    const Json value = Json::parse(frame);
    EXPECT_EQ(value["topicId"], topic["id"]);
    EXPECT_TRUE(value["message"].is_string());
  }
  EXPECT_EQ(storedMessage(token_, topic["id"], result["respMessage"]["id"]), joined);

  const auto messages =
      call(http::verb::get, "/chat/" + topic["id"].dump() + "/message", std::nullopt, token_);
  ASSERT_EQ(messages.data().size(), 2U);
  // Messages are listed oldest first: the request, then the reply.
  EXPECT_EQ(messages.data()[0]["id"], result["reqMessage"]["id"]);
  EXPECT_EQ(messages.data()[1]["id"], result["respMessage"]["id"]);

  // A second send into the same topic names no new topic; with context the assistant says
  // how many earlier messages it was given.
  const Json next = sendAndWait(token_, stream, "继续", topic["id"], true);
  EXPECT_FALSE(next.contains("newTopic"));
  EXPECT_NE(joinFrames(stream.frames(), next["respMessage"]["id"]).find("之前的 2 条消息"),
            std::string::npos);
  // With withContext false, the reply says it used no earlier messages.
  const Json plain = sendAndWait(token_, stream, "继续", topic["id"], false);
  EXPECT_NE(joinFrames(stream.frames(), plain["respMessage"]["id"]).find("没有参考之前的消息"),
            std::string::npos);
}

// httpRequest sends the raw body text so that invalid JSON can be tried. Shape errors are 400: bad
// JSON, a non-object, a missing field or a wrongly typed field. A blank message, an unknown topic
// and an 8001-character message are refused by rule with 500. None of them creates a topic.
TEST_F(Chat, SendRejectsMalformedAndInvalidBodies) {
  struct Case {
    std::string body;
    unsigned status;
    int code;
  };
  const Case cases[] = {
      {"{not json", 400, 400},
      {"[1,2]", 400, 400},
      {R"({"topicId":null})", 400, 400},                // message missing
      {R"({"message":5,"topicId":null})", 400, 400},    // wrong type
      {R"({"message":"hi","topicId":"1"})", 400, 400},  // id is a number
      {R"({"message":"hi","topicId":null,"withContext":"yes"})", 400, 400},
      {R"({"message":"   ","topicId":null})", 200, 500},   // blank
      {R"({"message":"hi","topicId":987654})", 200, 500},  // unknown topic
      {R"({"message":")" + std::string(8001, 'a') + R"(","topicId":null})", 200, 500},
  };
  for (const Case& c : cases) {
    const auto answer = httpRequest(endpoint(), http::verb::post, "/chat/send", c.body, token_);
    // Only the first 60 characters go into the failure output, which keeps the 8001-character body
    // out of it.
    EXPECT_EQ(answer.status, c.status) << c.body.substr(0, 60);
    EXPECT_EQ(answer.code(), c.code) << c.body.substr(0, 60) << " " << answer.body;
  }
  EXPECT_TRUE(call(http::verb::get, "/chat/topic", std::nullopt, token_).data().empty());
  EXPECT_EQ(
      call(http::verb::post, "/chat/send", Json{{"message", "hi"}, {"topicId", nullptr}}).code(),
      401);
}

// With no quota the summary leaves out the remaining counts. After one send, wordNum is the three
// characters of the message plus the characters of the reply.
TEST_F(Chat, SummaryCountsMessagesAndCharacters) {
  const auto before = call(http::verb::get, "/chat/summary", std::nullopt, token_);
  ASSERT_EQ(before.code(), 200);
  EXPECT_EQ(before.data()["messageNum"], 0);
  EXPECT_FALSE(before.data().contains("leftMessage"));  // no quota: unlimited
  EXPECT_FALSE(before.data().contains("leftWord"));

  ReplyStreamClient stream(endpoint(), token_);
  const Json result = sendAndWait(token_, stream, "你好呀");
  const std::string reply = joinFrames(stream.frames(), result["respMessage"]["id"]);
  const auto after = call(http::verb::get, "/chat/summary", std::nullopt, token_);
  EXPECT_EQ(after.data()["messageNum"], 1);
  // Characters of the message and of the reply, in code points.
  std::size_t replyChars = 0;
  // Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10; a
  // three-byte character adds 1, not 3.
  for (const char c : reply) replyChars += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
  EXPECT_EQ(after.data()["wordNum"], 3 + replyChars);
}

// Starts the service with a two-message quota; Chat's setup still registers the user.
class QuotaChat : public Chat {
 protected:
  std::vector<std::string> serverArgs() const override { return {"--quota-messages", "2"}; }
};

// After one send leftMessage is 1 and no word quota is reported. After the second send, a third
// send is refused with the quota message and leftMessage reads 0.
TEST_F(QuotaChat, QuotaIsReportedAndEnforced) {
  ReplyStreamClient stream(endpoint(), token_);
  const Json first = sendAndWait(token_, stream, "一");
  const auto summary = call(http::verb::get, "/chat/summary", std::nullopt, token_);
  EXPECT_EQ(summary.data()["leftMessage"], 1);
  EXPECT_FALSE(summary.data().contains("leftWord"));
  sendAndWait(token_, stream, "二", first["newTopic"]["id"]);
  const auto refused = call(http::verb::post, "/chat/send",
                            Json{{"message", "三"},
                                 {"topicId", first["newTopic"]["id"]},
                                 {"withContext", false},
                                 {"sse", true}},
                            token_);
  EXPECT_EQ(refused.code(), 500);
  EXPECT_EQ(refused.msg(), "可用消息数已用完");
  EXPECT_EQ(call(http::verb::get, "/chat/summary", std::nullopt, token_).data()["leftMessage"], 0);
}

}  // namespace
}  // namespace corvo::server::test
