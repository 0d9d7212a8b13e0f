// The pipeline and the endpoint operations against the reference service: one account's life
// from the e-mailed code to logout, each step checked on what the service answered.
#include "reference_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "pipeline_fixture.hpp"
#include "service/endpoints.hpp"
#include "service/records.hpp"
#include "support/temp_dir.hpp"

namespace corvo::service {
namespace {

using namespace std::chrono_literals;

// Runs the client against a real corvo-server whose data lives in a temporary directory. The
// client is rebuilt with the service's base used exactly as given, with no "/api" added. The test
// is skipped when no binary is found.
class ReferenceServiceTest : public PipelineTest {
 protected:
  void SetUp() override {
    if (corvo::testing::ReferenceService::binary().empty()) {
      GTEST_SKIP() << "corvo-server is not built";
    }
    // dir_ is declared before service_, so the service is stopped before its data directory goes
    // away.
    service_ = std::make_unique<corvo::testing::ReferenceService>(dir_.path());
    makeClient(50s, service_->base());
  }

  // Each operation is a fresh submission as far as the guard is concerned.
  template <typename Op>
  ApiResult step(Op op) {
    // A 2000 ms step keeps apart two calls that would otherwise look like a duplicate submission;
    // the second test shows that calls 300 ms apart are refused.
    clock_ += 2000;
    return run(op);
  }

  // Goes through step, so it advances the clock as well. A failed listing is reported, but the
  // data is still searched.
  bool hasTopic(const Json& id) {
    ApiResult topics = step([](ApiClient& a) { return listTopics(a); });
    EXPECT_TRUE(topics.ok());
    const Json& list = dataOf(topics.envelope());
    return std::any_of(list.begin(), list.end(),
                       [&](const Json& t) { return fieldOf(t, "id") == id; });
  }

  corvo::testing::TempDir dir_;
  std::unique_ptr<corvo::testing::ReferenceService> service_;
};

// The steps depend on what the service kept from the earlier ones: the mailed code, the token, the
// role and the topic id. They cannot be reordered.
TEST_F(ReferenceServiceTest, AccountAndChatJourney) {
  const std::string email = "raven+1@example.com";
  // The current route becomes the "callback" in the sign-in redirect that the 401 triggers.
  route_ = "/chat";

  // Unknown session: code 401, sign-in opened, logout started.
  ApiResult status = step([](ApiClient& a) { return getLoginStatus(a); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, 401);
  EXPECT_EQ(loginOuts_, 1);
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().payload, (Json{{"path", "/login"}, {"query", {{"callback", "/chat"}}}}));

  ApiResult code = step([&](ApiClient& a) { return sendEmailCode(a, email, "register"); });
  ASSERT_TRUE(code.ok()) << code.error().message;
  EXPECT_TRUE(dataOf(code.envelope()).is_number());
  // Reads the code from the newest mail to this address in the service's outbox.
  const std::string mailed = service_->lastCodeFor(email);
  ASSERT_FALSE(mailed.empty());

  // A wrong code: the service's message as an error toast, code 500.
  events_.clear();
  ApiResult wrong = step([&](ApiClient& a) { return emailRegister(a, email, "pw-1", "x0x0x0"); });
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().code, 500);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].payload.at("kind"), "error");
  EXPECT_EQ(events_[0].payload.at("text"), wrong.error().message);

  ApiResult registered =
      step([&](ApiClient& a) { return emailRegister(a, email, "pw-1", mailed); });
  ASSERT_TRUE(registered.ok()) << registered.error().message;
  const std::string token = textOf(dataOf(registered.envelope()), "token");
  ASSERT_FALSE(token.empty());
  // From here on, the getToken hook hands this token to every request.
  token_ = token;

  status = step([](ApiClient& a) { return getLoginStatus(a); });
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(textOf(dataOf(status.envelope()), "token"), token);

  ApiResult roles = step([](ApiClient& a) { return listRoles(a); });
  ASSERT_TRUE(roles.ok());
  ASSERT_TRUE(dataOf(roles.envelope()).is_array());
  // When the service offers no roles, the topic is created with a null role id.
  const Json roleId =
      dataOf(roles.envelope()).empty() ? Json(nullptr) : fieldOf(dataOf(roles.envelope())[0], "id");

  // A name with non-ASCII text, a space and '&' checks that the encoding survives the trip through
  // the service and back.
  ApiResult topic = step([&](ApiClient& a) { return createTopic(a, "参考 话题&1", roleId); });
  ASSERT_TRUE(topic.ok()) << topic.error().message;
  const Json topicId = fieldOf(dataOf(topic.envelope()), "id");
  EXPECT_EQ(textOf(dataOf(topic.envelope()), "name"), "参考 话题&1");
  EXPECT_TRUE(hasTopic(topicId));

  ApiResult sent = step([&](ApiClient& a) { return sendChat(a, "你好", topicId, false); });
  ASSERT_TRUE(sent.ok()) << sent.error().message;
  EXPECT_FALSE(fieldOf(dataOf(sent.envelope()), "respMessage").is_null());

  ApiResult messages = step([&](ApiClient& a) { return listMessages(a, topicId); });
  ASSERT_TRUE(messages.ok());
  const Json& list = dataOf(messages.envelope());
  // The user's message comes first, followed by at least one assistant reply.
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(textOf(list[0], "message"), "你好");
  EXPECT_FALSE(isAssistant(list[0]));
  EXPECT_TRUE(isAssistant(list[1]));

  ASSERT_TRUE(step([](ApiClient& a) { return updateMember(a, "渡鸦"); }).ok());
  status = step([](ApiClient& a) { return getLoginStatus(a); });
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(textOf(fieldOf(dataOf(status.envelope()), "memberInfo"), "name"), "渡鸦");

  ApiResult summary = step([](ApiClient& a) { return getSummary(a); });
  ASSERT_TRUE(summary.ok());
  EXPECT_GE(fieldOf(dataOf(summary.envelope()), "messageNum").get<double>(), 1.0);

  ApiResult page = step([](ApiClient& a) { return getPage(a, "chat-setting-about"); });
  ASSERT_TRUE(page.ok());
  EXPECT_TRUE(dataOf(page.envelope()).is_string());

  ASSERT_TRUE(step([&](ApiClient& a) { return deleteTopic(a, topicId); }).ok());
  EXPECT_FALSE(hasTopic(topicId));

  // After logout the old token is unknown: 401 again, with a second logout started.
  ASSERT_TRUE(step([](ApiClient& a) { return logout(a); }).ok());
  status = step([](ApiClient& a) { return getLoginStatus(a); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, 401);
  // Counts both 401 answers: the first at the start of the journey and this one.
  EXPECT_EQ(loginOuts_, 2);
}

// The second call uses run, not step, so it comes only 300 ms after the first and the client
// refuses it. The absent code shows that no answer from the service was involved.
TEST_F(ReferenceServiceTest, SameCodeRequestTwiceWithinASecondIsRefusedBeforeTheService) {
  const std::string email = "twice@example.com";
  ASSERT_TRUE(step([&](ApiClient& a) { return sendEmailCode(a, email, "register"); }).ok());
  clock_ += 300;
  ApiResult again = run([&](ApiClient& a) { return sendEmailCode(a, email, "register"); });
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "数据正在处理，请勿重复提交");
  // The service would have answered its own cool-down message (code 500) had it been asked.
  EXPECT_FALSE(again.error().hasCode());
}

}  // namespace
}  // namespace corvo::service
