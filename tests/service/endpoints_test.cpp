// Every endpoint operation's method, address and body as the service receives them, and the
// bridge commands that expose some of them to the view.
#include "service/endpoints.hpp"

#include <gtest/gtest.h>

#include "pipeline_fixture.hpp"
#include "service/api_commands.hpp"

namespace corvo::service {
namespace {

// One row of the table: a label for the trace, the operation to run, and the method, target and
// exact body the server must record. An absent body means the request may carry neither a
// non-empty body nor a Content-Type header.
struct EndpointCase {
  const char* name;
  std::function<Answer(ApiClient&)> op;
  const char* method;
  const char* target;
  std::optional<std::string> body;  // exact JSON text; absent: no body
};

TEST_F(PipelineTest, EveryOperationSendsItsRequest) {
  const EndpointCase cases[] = {
      {"getLoginStatus", [](ApiClient& a) { return getLoginStatus(a); }, "GET", "/api/login/status",
       std::nullopt},
      {"sendEmailCode", [](ApiClient& a) { return sendEmailCode(a, "a+b@例子.cn", "register"); },
       "POST", "/api/login/emailCode?email=a%2Bb%40%E4%BE%8B%E5%AD%90.cn&type=register",
       std::nullopt},
      {"emailRegister", [](ApiClient& a) { return emailRegister(a, "e@x.cn", "pw", "1234"); },
       "POST", "/api/login/emailReg", R"({"email":"e@x.cn","password":"pw","code":"1234"})"},
      {"emailLogin", [](ApiClient& a) { return emailLogin(a, "e@x.cn", "p\"w"); }, "POST",
       "/api/login/emailLogin", R"({"email":"e@x.cn","password":"p\"w"})"},
      {"logout", [](ApiClient& a) { return logout(a); }, "POST", "/api/logout", std::nullopt},
      {"resetPassword", [](ApiClient& a) { return resetPassword(a, "e@x.cn", "new", "9"); }, "POST",
       "/api/login/resetPasswd", R"({"email":"e@x.cn","password":"new","code":"9"})"},
      {"createTopic without role", [](ApiClient& a) { return createTopic(a, "my topic", nullptr); },
       "POST", "/api/chat/topic?name=my+topic", std::nullopt},
      {"createTopic with empty name and role", [](ApiClient& a) { return createTopic(a, "", 3); },
       "POST", "/api/chat/topic?name=&roleId=3", std::nullopt},
      {"deleteTopic by number", [](ApiClient& a) { return deleteTopic(a, 42); }, "DELETE",
       "/api/chat/topic/42", std::nullopt},
      {"deleteTopic by text", [](ApiClient& a) { return deleteTopic(a, "t-9f"); }, "DELETE",
       "/api/chat/topic/t-9f", std::nullopt},
      {"listTopics", [](ApiClient& a) { return listTopics(a); }, "GET", "/api/chat/topic",
       std::nullopt},
      {"listMessages by number", [](ApiClient& a) { return listMessages(a, 1234567890123); }, "GET",
       "/api/chat/1234567890123/message", std::nullopt},
      {"listMessages by text", [](ApiClient& a) { return listMessages(a, "abc"); }, "GET",
       "/api/chat/abc/message", std::nullopt},
      {"listRoles", [](ApiClient& a) { return listRoles(a); }, "GET", "/api/chat/roles",
       std::nullopt},
      {"sendChat without topic", [](ApiClient& a) { return sendChat(a, "你好", nullptr, false); },
       "POST", "/api/chat/send",
       R"({"message":"你好","topicId":null,"withContext":false,"sse":true})"},
      {"sendChat in a topic", [](ApiClient& a) { return sendChat(a, "next", "t1", true); }, "POST",
       "/api/chat/send", R"({"message":"next","topicId":"t1","withContext":true,"sse":true})"},
      {"getSummary", [](ApiClient& a) { return getSummary(a); }, "GET", "/api/chat/summary",
       std::nullopt},
      {"updateMember", [](ApiClient& a) { return updateMember(a, "渡鸦"); }, "PUT", "/api/member",
       R"({"name":"渡鸦"})"},
      {"getPage", [](ApiClient& a) { return getPage(a, "chat-setting-about"); }, "GET",
       "/api/page/chat-setting-about", std::nullopt},
  };
  // "z" comes before "a", so the dump below matches only if the result keeps the service's key
  // order rather than sorting the keys.
  const std::string envelope = R"({"code":200,"msg":"ok","data":{"z":1,"a":[2]}})";
  // Set once before the loop, so every case gets this same answer.
  answerJson(envelope);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Spacing the cases apart keeps the duplicate-submission refusal shown in the next test out of
    // the way.
    clock_ += 5000;  // each is a fresh submission
    ApiResult r = run(c.op);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.envelope().dump(), envelope);  // whole, in the service's field order
    // The last recorded request is the one the current case just caused.
    const auto seen = server_.requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, c.target);
    // Both checks are needed because a request can announce a zero Content-Length, which sets
    // hasBody with an empty body; that still counts as no body.
    EXPECT_EQ(seen.hasBody && !seen.body.empty(), c.body.has_value());
    if (c.body) {
      EXPECT_EQ(seen.body, *c.body);
    }
    // header() compares names case-insensitively, so any spelling of Content-Type counts.
    EXPECT_EQ(seen.header("Content-Type").has_value(), c.body.has_value());
  }
}

// The duplicate guard depends on both the address and the type. a@register, b@register and b@reset
// all go through only 100 apart. Repeating b@reset 100 later is refused with the service's message
// and never reaches the server, so exactly three requests arrive.
TEST_F(PipelineTest, EmailCodesForOtherAddressesOrTypesAreNotDuplicates) {
  auto send = [this](const char* email, const char* type) {
    // email and type are captured by value, so the operation gets the same pointers this call
    // received.
    return run([=](ApiClient& a) { return sendEmailCode(a, email, type); });
  };
  EXPECT_TRUE(send("a@x.cn", "register").ok());
  clock_ += 100;
  EXPECT_TRUE(send("b@x.cn", "register").ok());
  clock_ += 100;
  EXPECT_TRUE(send("b@x.cn", "reset").ok());
  clock_ += 100;
  ApiResult again = send("b@x.cn", "reset");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "数据正在处理，请勿重复提交");
  EXPECT_EQ(server_.requests().size(), 3u);
}

// The router's commands are bound to the fixture's client, so invoking them goes through the same
// pipeline and fake server. router_ is built before the constructor body runs, so addApiCommands
// receives a constructed router.
class ApiCommandsTest : public PipelineTest {
 protected:
  ApiCommandsTest() { addApiCommands(router_, *api_); }

  // Drives the router's awaitable to completion on io_ and hands back its result.
  host::CommandResult invoke(const std::string& name, Json args) {
    return corvo::testing::runAwaitable(io_, router_.invoke(name, std::move(args)));
  }

  host::CommandRouter router_;
};

// Each "api|" command forwards its JSON arguments to the matching operation and answers the whole
// envelope unchanged. Commands without arguments accept an empty object or null.
TEST_F(ApiCommandsTest, CommandsCallTheirOperationsAndAnswerTheEnvelope) {
  struct Case {
    const char* command;
    Json args;
    const char* method;
    const char* target;
  };
  const Case cases[] = {
      {"api|sendEmailCode",
       {{"email", "u@x.cn"}, {"type", "reset"}},
       "POST",
       "/api/login/emailCode?email=u%40x.cn&type=reset"},
      {"api|resetPassword",
       {{"email", "u@x.cn"}, {"password", "p"}, {"code", "1"}},
       "POST",
       "/api/login/resetPasswd"},
      {"api|listRoles", Json::object(), "GET", "/api/chat/roles"},
      {"api|getSummary", nullptr, "GET", "/api/chat/summary"},
      {"api|updateMember", {{"name", "n"}}, "PUT", "/api/member"},
      {"api|getPage",
       {{"key", "chat-welcome-desktop-test"}},
       "GET",
       "/api/page/chat-welcome-desktop-test"},
  };
  // The data is an HTML string, and the envelope is compared as Json values rather than as text.
  const Json envelope = {{"code", 200}, {"msg", "ok"}, {"data", "<p>hi</p>"}};
  answerJson(envelope.dump());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    clock_ += 5000;
    host::CommandResult r = invoke(c.command, c.args);
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value, envelope);
    EXPECT_EQ(server_.requests().back().method, c.method);
    EXPECT_EQ(server_.requests().back().target, c.target);
  }
}

// Failures come in three shapes. An envelope code other than 200 answers {code, message}, with the
// service's msg renamed to message. A transport failure answers an object holding only a message.
// A missing argument answers a plain string naming it.
TEST_F(ApiCommandsTest, FailuresAnswerTheApiError) {
  answerJson(R"({"code":500,"msg":"坏了"})");
  host::CommandResult withCode = invoke("api|getSummary", nullptr);
  ASSERT_FALSE(withCode.ok);
  EXPECT_EQ(withCode.value, (Json{{"code", 500}, {"message", "坏了"}}));

  // A 410 with a body that is not JSON is the transport case, so the answer carries no code.
  answerJson("gone", 410);
  host::CommandResult transport = invoke("api|listRoles", nullptr);
  ASSERT_FALSE(transport.ok);
  EXPECT_EQ(transport.value.size(), 1u);
  EXPECT_TRUE(transport.value.at("message").is_string());

  host::CommandResult missing = invoke("api|getPage", Json::object());
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "missing argument `key`");
}

}  // namespace
}  // namespace corvo::service
