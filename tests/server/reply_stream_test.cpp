// The reply stream (/ws): the token rule, fan-out to every stream of the user, and what a
// stream that leaves in the middle of a reply loses.
#include <gtest/gtest.h>

#include <thread>

#include "service_fixture.hpp"

namespace corvo::server::test {
namespace {

constexpr int kPolicyViolation = 1008;

class ReplyStream : public ServiceFixture {
 protected:
  // Paced so that a reply lasts long enough to leave or look in the middle of it.
  std::vector<std::string> serverArgs() const override {
    return {"--reply-interval-ms", "10", "--reply-chunk", "8", "--reply-length", "600"};
  }
  void SetUp() override {
    ServiceFixture::SetUp();
    token_ = registerUser("ws@example.com");
  }
  std::string token_;
};

TEST_F(ReplyStream, UnknownOrExpiredTokenIsAPolicyViolation) {
  for (const std::string& token :
       {std::string("not-a-token"), std::string("null"), std::string("Bearer ") + token_}) {
    ReplyStreamClient stream(endpoint(), token);
    ASSERT_TRUE(stream.waitClosed(std::chrono::seconds(5))) << token;
    EXPECT_EQ(stream.closeCode(), kPolicyViolation) << token;
  }
  // The same token, unprefixed, is accepted and the stream stays open.
  ReplyStreamClient good(endpoint(), token_);
  EXPECT_FALSE(good.waitClosed(std::chrono::milliseconds(300)));
}

TEST_F(ReplyStream, EveryStreamOfTheUserGetsEveryFrameInOrder) {
  ReplyStreamClient first(endpoint(), token_);
  ReplyStreamClient second(endpoint(), token_);
  const std::string stranger = registerUser("stranger@example.com");
  ReplyStreamClient foreign(endpoint(), stranger);

  const Json result = sendAndWait(token_, first, "两个窗口同时看");
  const Json messageId = result["respMessage"]["id"];
  const std::string joined = joinFrames(first.frames(), messageId);
  ASSERT_TRUE(joined.ends_with(kReplyEnding));
  ASSERT_TRUE(second.waitFrames(first.frames().size()));
  EXPECT_EQ(second.frames(), first.frames());
  EXPECT_EQ(storedMessage(token_, result["newTopic"]["id"], messageId), joined);
  EXPECT_FALSE(foreign.waitFrames(1, std::chrono::milliseconds(200)));
}

TEST_F(ReplyStream, LeavingMidReplyLosesOnlyTheMissedFrames) {
  ReplyStreamClient leaving(endpoint(), token_);
  ReplyStreamClient staying(endpoint(), token_);
  const auto answer = call(
      http::verb::post, "/chat/send",
      Json{
          {"message", "讲一个长故事"}, {"topicId", nullptr}, {"withContext", false}, {"sse", true}},
      token_);
  ASSERT_EQ(answer.code(), 200);
  const Json topicId = answer.data()["newTopic"]["id"];
  const Json messageId = answer.data()["respMessage"]["id"];
  ASSERT_TRUE(leaving.waitFrames(5));
  leaving.drop();

  // Looking in the middle shows the text sent so far; what follows continues it exactly.
  ASSERT_TRUE(staying.waitFrames(10));
  const std::string midway = storedMessage(token_, topicId, messageId);
  EXPECT_FALSE(midway.empty());
  EXPECT_FALSE(midway.ends_with(kReplyEnding));

  for (int i = 0; i < 200 && !joinFrames(staying.frames(), messageId).ends_with(kReplyEnding);
       ++i) {
    staying.waitFrames(staying.frames().size() + 1, std::chrono::milliseconds(200));
  }
  const std::string whole = joinFrames(staying.frames(), messageId);
  ASSERT_TRUE(whole.ends_with(kReplyEnding));
  EXPECT_TRUE(whole.starts_with(midway));
  EXPECT_EQ(storedMessage(token_, topicId, messageId), whole);
  EXPECT_LT(leaving.frames().size(), staying.frames().size());
}

TEST_F(ReplyStream, AFloodOfSendsIsBounded) {
  ReplyStreamClient stream(endpoint(), token_);
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < 12; ++i) {
    const auto answer = call(http::verb::post, "/chat/send",
                             Json{{"message", "第 " + std::to_string(i) + " 条"},
                                  {"topicId", nullptr},
                                  {"withContext", false},
                                  {"sse", true}},
                             token_);
    ASSERT_EQ(answer.status, 200U);
    (answer.code() == 200 ? accepted : refused) += 1;
    if (answer.code() != 200) {
      EXPECT_EQ(answer.msg(), "回复生成中，请稍后再试");
    }
  }
  // A few replies run at once per user; the rest are told to wait, and nothing was stored
  // for them.
  EXPECT_EQ(accepted, 4);
  EXPECT_EQ(refused, 8);
  EXPECT_EQ(call(http::verb::get, "/chat/topic", std::nullopt, token_).data().size(), 4U);
}

}  // namespace
}  // namespace corvo::server::test
