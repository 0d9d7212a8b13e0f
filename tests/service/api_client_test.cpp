// The request pipeline: request stage (token, query, guard) and the answer and
// transport-failure handling, observed at the loopback server and in the events the view gets.
#include "service/api_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "pipeline_fixture.hpp"
#include "service/endpoints.hpp"

namespace corvo::service {
namespace {

using corvo::testing::FaultReply;
using Mode = FaultReply::Mode;
using namespace std::chrono_literals;

// The refusal text the guard gives, as both the error message and the toast; it is compared
// character for character.
constexpr const char* kRepeat = "数据正在处理，请勿重复提交";

// ---- request stage: headers ----

TEST_F(PipelineTest, TokenAndFlagsDecideTheAuthorizationHeader) {
  // Each case sets the stored token and the request's isToken flag, then reads the Authorization
  // header the loopback server saw.
  struct Case {
    std::optional<std::string> token;
    bool isToken;
    std::optional<std::string> expected;
  };
  // Only a non-empty token with isToken set yields a Bearer header. A missing token, an empty
  // token, or isToken false sends none.
  const Case cases[] = {
      {"abc.def", true, "Bearer abc.def"},
      {"abc.def", false, std::nullopt},
      {std::nullopt, true, std::nullopt},
      {"", true, std::nullopt},
  };
  for (const auto& c : cases) {
    token_ = c.token;
    ApiRequest r = req("GET", "/chat/topic");
    r.isToken = c.isToken;
    ASSERT_TRUE(call(r).ok());
    EXPECT_EQ(server_.requests().back().header("Authorization"), c.expected)
        << "token " << c.token.value_or("(none)") << ", isToken " << c.isToken;
  }
}

TEST_F(PipelineTest, AcceptOnEveryRequestContentTypeOnlyWithABody) {
  // A PUT with a body and a POST without one: both carry Accept, but only the PUT has a
  // Content-Type and the compact JSON text.
  ApiRequest withBody = req("PUT", "/member");
  withBody.data = Json{{"name", "乌鸦"}};
  ASSERT_TRUE(call(withBody).ok());
  ASSERT_TRUE(call(req("POST", "/logout")).ok());
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The client puts /api in front of every path before it reaches the server.
  EXPECT_EQ(seen[0].target, "/api/member");
  EXPECT_EQ(seen[0].header("Accept"), "application/json, text/plain, */*");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json;charset=utf-8");
  EXPECT_EQ(seen[0].body, R"({"name":"乌鸦"})");
  EXPECT_EQ(seen[1].header("Accept"), "application/json, text/plain, */*");
  EXPECT_FALSE(seen[1].header("Content-Type"));
  EXPECT_EQ(seen[1].body, "");
}

TEST_F(PipelineTest, FailedTokenReadFailsTheRequestUnsent) {
  // The token source fails, so the request must end before anything reaches the server. It fails
  // with an error that has no code, a message carrying the failure, and one 5000 ms error toast.
  tokenFails_ = true;
  ApiResult r = call(req("GET", "/chat/topic"));
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().hasCode());
  EXPECT_NE(r.error().message.find("store unavailable"), std::string::npos);
  EXPECT_TRUE(server_.requests().empty());
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].payload, toast("error", r.error().message, 5000));
}

// ---- request stage: the GET query rule ----

TEST_F(PipelineTest, GetQueryFollowsTheClientRule) {
  struct Case {
    const char* name;
    Json query;
    const char* target;
  };
  // In the worked example, null b and empty c are left out. The nested object is written as d[x]=1
  // with percent-encoded brackets, and its empty y is dropped too. Zero and false are kept.
  const Case cases[] = {
      {"worked example",
       {{"a", 1}, {"b", nullptr}, {"c", ""}, {"d", {{"x", 1}, {"y", ""}}}},
       "/api/p?a=1&d%5Bx%5D=1"},
      {"all left out", {{"b", nullptr}, {"c", ""}}, "/api/p"},
      {"empty map", Json::object(), "/api/p"},
      {"zero and false are kept", {{"n", 0}, {"f", false}}, "/api/p?n=0&f=false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiRequest r = req("GET", "/p");
    r.query = c.query;
    ASSERT_TRUE(call(r).ok());
    EXPECT_EQ(server_.requests().back().target, c.target);
  }
}

TEST_F(PipelineTest, GetQueryIsAppendedAfterAQueryThePathAlreadyHolds) {
  // The GET query is joined with a second '?' even after an existing query. Its values are
  // percent-encoded, with %20 for a space and %26 for &.
  ApiRequest r = req("GET", "/p?fixed=1");
  r.query = Json{{"q", "中 文&x"}};
  ASSERT_TRUE(call(r).ok());
  EXPECT_EQ(server_.requests().back().target, "/api/p?fixed=1?q=%E4%B8%AD%20%E6%96%87%26x");
}

TEST_F(PipelineTest, FormQueryOfOtherMethods) {
  struct Case {
    const char* name;
    const char* path;
    Json query;
    const char* target;
  };
  // For other methods the query is form-encoded. A space becomes +, the characters :$,[] stay as
  // they are, and &, =, / and non-ASCII bytes are percent-encoded. Null entries are dropped but
  // empty text stays, and & joins the query to an existing one.
  const Case cases[] = {
      {"space as plus, some reserved kept",
       "/t",
       {{"name", "a b:$,[]&=/é"}, {"roleId", nullptr}},
       "/api/t?name=a+b:$,[]%26%3D%2F%C3%A9"},
      {"empty text kept", "/t", {{"name", ""}, {"roleId", 7}}, "/api/t?name=&roleId=7"},
      {"after an existing query", "/t?x=1", {{"name", "n"}}, "/api/t?x=1&name=n"},
      {"nothing to add", "/t", {{"roleId", nullptr}}, "/api/t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock_ += 5000;  // past the guard
    ApiRequest r = req("POST", c.path);
    r.query = c.query;
    ASSERT_TRUE(call(r).ok());
    EXPECT_EQ(server_.requests().back().target, c.target);
  }
}

// ---- request stage: the duplicate-submit guard ----

struct GuardStep {
  std::int64_t at;  // ms after the start
  const char* method;
  const char* path;
  std::optional<Json> data;
  // Value given to the request's repeatSubmit flag.
  bool repeatSubmit;
  // Whether the step must reach the server; false means the guard refuses it.
  bool sent;
};

struct GuardCase {
  const char* name;
  std::vector<GuardStep> steps;
};

TEST_F(PipelineTest, DuplicateSubmitGuard) {
  const Json a = {{"message", "hi"}, {"topicId", 1}};
  const Json b = {{"message", "hi"}, {"topicId", 2}};
  // The cases pin the rule. An identical POST at 999 ms is refused and at 1000 ms is sent, timed
  // from the last recorded request. Only one record is kept, and refusals do not refresh it. Path
  // and body, with no body distinct from null, decide sameness. POST and PUT are guarded; GET and
  // DELETE never are. In the last case, step 4 at 3 ms is refused because steps 2 and 3 were not
  // recorded.
  const GuardCase cases[] = {
      {"999 ms apart: refused",
       {{0, "POST", "/s", a, true, true}, {999, "POST", "/s", a, true, false}}},
      {"1000 ms apart: sent",
       {{0, "POST", "/s", a, true, true}, {1000, "POST", "/s", a, true, true}}},
      {"a refusal does not refresh the record",
       {{0, "POST", "/s", a, true, true},
        {500, "POST", "/s", a, true, false},
        {1000, "POST", "/s", a, true, true}}},
      {"A, B, A: only the last record counts",
       {{0, "POST", "/s", a, true, true},
        {10, "POST", "/s", b, true, true},
        {20, "POST", "/s", a, true, true}}},
      {"two body-less POSTs are duplicates",
       {{0, "POST", "/logout", std::nullopt, true, true},
        {300, "POST", "/logout", std::nullopt, true, false}}},
      {"a null body differs from no body",
       {{0, "POST", "/s", std::nullopt, true, true}, {1, "POST", "/s", Json(nullptr), true, true}}},
      {"text body compared as text",
       {{0, "POST", "/s", Json("x"), true, true}, {1, "POST", "/s", Json("x"), true, false}}},
      {"same body, other path",
       {{0, "POST", "/s", a, true, true}, {1, "POST", "/t", a, true, true}}},
      {"PUT is guarded",
       {{0, "PUT", "/member", a, true, true}, {1, "PUT", "/member", a, true, false}}},
      {"GET is never refused",
       {{0, "GET", "/chat/topic", std::nullopt, true, true},
        {0, "GET", "/chat/topic", std::nullopt, true, true}}},
      {"DELETE is never refused",
       {{0, "DELETE", "/chat/topic/1", std::nullopt, true, true},
        {0, "DELETE", "/chat/topic/1", std::nullopt, true, true}}},
      {"repeatSubmit false: neither refused nor recorded",
       {{0, "POST", "/s", a, true, true},
        {1, "POST", "/s", a, false, true},
        {2, "POST", "/s", b, false, true},
        {3, "POST", "/s", a, true, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts 60 s after the last, far outside the window, so no record carries over
    // between cases.
    clock_ += 60'000;
    const std::int64_t start = clock_;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const GuardStep& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      // Step times count from the case start, not from the previous step.
      clock_ = start + s.at;
      const std::size_t before = server_.requests().size();
      events_.clear();
      ApiRequest r = req(s.method, s.path);
      r.data = s.data;
      r.repeatSubmit = s.repeatSubmit;
      ApiResult result = call(r);
      // Comparing the server's request count before and after the step tells a sent request from a
      // refused one.
      EXPECT_EQ(server_.requests().size() - before, s.sent ? 1u : 0u);
      EXPECT_EQ(result.ok(), s.sent);
      if (!s.sent) {
        EXPECT_FALSE(result.error().hasCode());
        EXPECT_EQ(result.error().message, kRepeat);
        ASSERT_EQ(events_.size(), 1u);
        EXPECT_EQ(events_[0].name, "ui://toast");
        EXPECT_EQ(events_[0].payload, toast("error", kRepeat, 5000));
      }
    }
  }
}

TEST_F(PipelineTest, RefusalLogsTheWarningAndTheErrLine) {
  ASSERT_TRUE(call(req("POST", "/logout")).ok());
  // The second identical body-less POST at the same clock is refused and logged twice: once as a
  // warning naming the path, once as the err line every failure writes.
  ASSERT_FALSE(call(req("POST", "/logout")).ok());
  EXPECT_NE(log().find("warning|[/logout]: 数据正在处理，请勿重复提交\n"), std::string::npos)
      << log();
  EXPECT_NE(log().find("info|err 数据正在处理，请勿重复提交\n"), std::string::npos) << log();
}

TEST_F(PipelineTest, TopicCreationsWithDifferentNamesWithinASecondAreDuplicates) {
  ASSERT_TRUE(run([](ApiClient& a) { return createTopic(a, "first", nullptr); }).ok());
  clock_ += 400;
  // createTopic puts the name in the query, as the single target shows. A second creation 400 ms
  // later, with another name and roleId, is therefore still refused and never reaches the server.
  ApiResult second = run([](ApiClient& a) { return createTopic(a, "second", 3); });
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, kRepeat);
  EXPECT_EQ(targets(), std::vector<std::string>{"/api/chat/topic?name=first"});
}

// ---- answer stage ----

struct AnswerCase {
  const char* name;
  std::string body;
  bool resolves;
  // Compared with error().code as JSON, so a code given as text stays a string.
  Json errorCode;            // when it fails
  std::string errorMessage;  // when it fails
  std::vector<SeenEvent> events;
};

TEST_F(PipelineTest, AnswerCodes) {
  route_ = "/chat";
  // Only a code present and other than 0 or 200 fails. A missing or null code, a non-JSON body, an
  // empty body or a non-object body all resolve. 402 fails silently, and 500 toasts msg, or the
  // default text when msg is empty, for 3000 ms. Any other code, text "200" included, fails with
  // message "error" and a notification titled by msg or the default text.
  const AnswerCase cases[] = {
      {"code 200", R"({"code":200,"msg":"ok","data":{"id":7}})", true, nullptr, "", {}},
      {"no code", R"({"data":[1,2]})", true, nullptr, "", {}},
      {"code 0", R"({"code":0,"msg":"","data":null})", true, nullptr, "", {}},
      {"code null", R"({"code":null})", true, nullptr, "", {}},
      {"not JSON", "<html>maintenance</html>", true, nullptr, "", {}},
      {"empty body", "", true, nullptr, "", {}},
      {"JSON that is not an object", "[1,2,3]", true, nullptr, "", {}},
      {"code 402 is silent", R"({"code":402,"msg":"expired"})", false, 402, "", {}},
      {"code 500",
       R"({"code":500,"msg":"数据库忙"})",
       false,
       500,
       "数据库忙",
       {{"ui://toast", toast("error", "数据库忙", 3000)}}},
      {"code 500 with empty msg",
       R"({"code":500,"msg":""})",
       false,
       500,
       "服务器异常",
       {{"ui://toast", toast("error", "服务器异常", 3000)}}},
      {"code 201",
       R"({"code":201,"msg":"名称重复"})",
       false,
       201,
       "error",
       {{"ui://notify", {{"kind", "error"}, {"title", "名称重复"}}}}},
      {"code 403 without msg",
       R"({"code":403})",
       false,
       403,
       "error",
       {{"ui://notify", {{"kind", "error"}, {"title", "服务器异常"}}}}},
      {"code given as text",
       R"({"code":"200","msg":"odd"})",
       false,
       "200",
       "error",
       {{"ui://notify", {{"kind", "error"}, {"title", "odd"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    answerJson(c.body);
    ApiResult r = call(req("GET", "/x"));
    ASSERT_EQ(r.ok(), c.resolves);
    if (c.resolves) {
      Json parsed = Json::parse(c.body, nullptr, false);
      // A body that is not JSON resolves as the raw text wrapped in a JSON string.
      EXPECT_EQ(r.envelope(), parsed.is_discarded() ? Json(c.body) : parsed);
    } else {
      EXPECT_EQ(r.error().code, c.errorCode);
      EXPECT_EQ(r.error().message, c.errorMessage);
    }
    ASSERT_EQ(events_.size(), c.events.size());
    for (std::size_t i = 0; i < events_.size(); ++i) {
      EXPECT_EQ(events_[i].name, c.events[i].name);
      EXPECT_EQ(events_[i].payload, c.events[i].payload);
    }
    // None of these codes starts a logout; that is reserved for 401.
    EXPECT_EQ(loginOuts_, 0);
  }
}

// A 401 gives a fixed error message and a warning toast, then one logout, then navigation to
// /login with the current route as the callback.
TEST_F(PipelineTest, Code401WarnsLogsOutAndOpensSignInWithTheCurrentPath) {
  route_ = "/setting";
  answerJson(R"({"code":401,"msg":"token expired"})");
  ApiResult r = call(req("GET", "/chat/summary"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, 401);
  EXPECT_EQ(r.error().message, "无效的会话，或者会话已过期，请重新登录。");
  EXPECT_EQ(loginOuts_, 1);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].name, "ui://toast");
  EXPECT_EQ(events_[0].payload, toast("warning", "当前操作需要登录后继续", 3000));
  EXPECT_EQ(events_[1].name, "ui://navigate");
  EXPECT_EQ(events_[1].payload, (Json{{"path", "/login"}, {"query", {{"callback", "/setting"}}}}));
}

TEST_F(PipelineTest, LogoutIsStartedBeforeTheNavigation) {
  answerJson(R"({"code":401})");
  std::size_t eventsWhenLoggingOut = 99;
  // The hook records how many events exist when it runs; the starting value 99 would show that it
  // never ran.
  api_->setLoginOut([&] { eventsWhenLoggingOut = events_.size(); });
  ASSERT_FALSE(call(req("GET", "/x")).ok());
  EXPECT_EQ(eventsWhenLoggingOut, 1u);  // after the toast, before the navigation
}

TEST_F(PipelineTest, LogoutAnswering401StartsNoFurtherLogout) {
  // The session store's logout goes through the pipeline too; the service rejects the token
  // again, more than a second later, which the guard alone would not stop.
  answerJson(R"({"code":401})");
  int logoutsStarted = 0;
  api_->setLoginOut([&] {
    ++logoutsStarted;
    clock_ += 5000;
    // The logout runs detached on io_, so it only proceeds when the test runs io_ again below.
    boost::asio::co_spawn(
        io_, [this]() -> boost::asio::awaitable<void> { co_await logout(*api_); },
        boost::asio::detached);
  });
  ApiResult r = call(req("GET", "/chat/topic"));
  ASSERT_FALSE(r.ok());
  // restart is needed because the earlier run left io_ stopped.
  io_.restart();
  io_.run();  // the logout, running beside the failed request
  EXPECT_EQ(logoutsStarted, 1);
  EXPECT_EQ(targets(), (std::vector<std::string>{"/api/chat/topic", "/api/logout"}));
  // The log line shows that the logout's own 401 was seen and handled, without a second call of
  // the hook.
  EXPECT_NE(log().find("logout answered 401"), std::string::npos) << log();
}

TEST_F(PipelineTest, Code401WithoutSessionHookSaysSoOnTheConsole) {
  // With no hook connected, a 401 still fails the request, and the missing hook is reported on the
  // console.
  api_->setLoginOut(nullptr);
  answerJson(R"({"code":401})");
  ASSERT_FALSE(call(req("GET", "/x")).ok());
  EXPECT_NE(log().find("warning|code 401: SessionStore.loginOut is not connected"),
            std::string::npos)
      << log();
}

// With a binary answer kind, the raw bytes are returned and the code inside is not read, so no
// event is emitted.
TEST_F(PipelineTest, BinaryAnswerResolvesWithTheRawBody) {
  answerJson(R"({"code":500})");
  ApiRequest r = req("GET", "/avatar.png");
  r.answer = AnswerKind::binary;
  ApiResult out = call(r);
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE(out.envelope().is_binary());
  const auto& bytes = out.envelope().get_binary();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), R"({"code":500})");
  EXPECT_TRUE(events_.empty());
}

// ---- transport failures ----

FaultReply withMode(Mode mode, std::string body = {}, std::size_t repeat = 1) {
  // Builds a fault reply of the given mode whose body is sent repeat times.
  FaultReply r;
  r.mode = mode;
  r.body = std::move(body);
  r.repeatBody = repeat;
  return r;
}

struct TransportCase {
  const char* name;
  FaultReply reply;
  std::string toastText;  // empty: the failure's own description
};

TEST_F(PipelineTest, TransportFailures) {
  route_ = "/setting";
  makeClient(400ms);  // for the silent server; every other case fails on its own
  FaultReply redirect;
  redirect.status = 302;
  redirect.headers = {{"Location", "/elsewhere"}};
  // Non-success statuses, a 302 with Location included, toast a text that carries the status. A
  // reset and a close without answer share one fixed text, and the silent server gets another
  // after the 400 ms deadline. A body repeated 17 times at 1 MiB each, and a non-HTTP answer,
  // toast the failure's own description.
  const TransportCase cases[] = {
      {"HTTP 401 with a success envelope", FaultReply::json(R"({"code":200})", 401),
       "系统接口401异常"},
      {"HTTP 404", FaultReply::json("not found", 404), "系统接口404异常"},
      {"HTTP 503", FaultReply::json(R"({"code":500,"msg":"x"})", 503), "系统接口503异常"},
      {"redirect", redirect, "系统接口302异常"},
      {"reset mid-body", withMode(Mode::resetMidBody, std::string(8192, '{')), "后端接口连接异常"},
      {"closed without answer", withMode(Mode::closeNoAnswer), "后端接口连接异常"},
      {"never answers", withMode(Mode::neverAnswer), "系统接口请求超时"},
      {"huge body", withMode(Mode::answer, std::string(1024 * 1024, ' '), 17), ""},
      {"not HTTP", withMode(Mode::raw, "SSH-2.0-OpenSSH\r\n\r\n"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    // The log is emptied so the check below sees only this case's line.
    log_.str("");
    answerWith(c.reply);
    ApiResult r = call(req("GET", "/chat/topic"));
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().hasCode());
    const std::string& description = r.error().message;
    EXPECT_FALSE(description.empty());
    // Where a fixed toast text is given, the error message is still the underlying description,
    // not that text.
    EXPECT_NE(description, c.toastText);  // the message is the description, not the toast
    ASSERT_EQ(events_.size(), 1u);        // no navigation, no notification
    EXPECT_EQ(events_[0].name, "ui://toast");
    EXPECT_EQ(events_[0].payload,
              toast("error", c.toastText.empty() ? description : c.toastText, 5000));
    // A transport failure writes exactly one log line, the err line, with no warning.
    EXPECT_EQ(log(), "info|err " + description + "\n");
    EXPECT_EQ(loginOuts_, 0);
  }
}

TEST_F(PipelineTest, UnreachableServiceShowsTheConnectionToast) {
  unsigned short port;
  {
    // Binding port 0 picks a free port; the acceptor closes at the end of the block, leaving
    // nothing listening there.
    boost::asio::ip::tcp::acceptor probe(io_, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port = probe.local_endpoint().port();
  }
  ApiClientHooks hooks;
  hooks.emit = [this](std::string name, Json payload) {
    events_.push_back({std::move(name), std::move(payload)});
  };
  hooks.console = console_;
  ApiClientConfig config;
  config.baseUrl = "http://127.0.0.1:" + std::to_string(port);
  // A client built here with only the emit and console hooks, pointed at that port.
  ApiClient api(io_.get_executor(), config, hooks);
  ApiResult r = corvo::testing::runAwaitable(io_, getLoginStatus(api));
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(events_.size(), 1u);
  // A refused connection gives the same toast text as a reset or a close without answer.
  EXPECT_EQ(events_[0].payload, toast("error", "后端接口连接异常", 5000));
}

}  // namespace
}  // namespace corvo::service
