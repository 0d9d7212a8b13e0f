// Accounts over the real service: codes through the outbox, registration, login, status,
// expiry, logout, password reset and the nickname.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "service_fixture.hpp"

namespace corvo::server::test {
namespace {

using Account = ServiceFixture;

// Requests a register code, reads it from the outbox through mailsTo, registers with it and then
// checks the session.
TEST_F(Account, CodeMailRegistrationAndStatus) {
  const auto answer =
      call(http::verb::post, "/login/emailCode?email=ann%40example.com&type=register");
  ASSERT_EQ(answer.status, 200U);
  EXPECT_EQ(answer.code(), 200) << answer.body;
  EXPECT_EQ(answer.data(), 60);  // the default cool-down, in seconds

  const auto mails = mailsTo("ann@example.com");
  ASSERT_EQ(mails.size(), 1U);
  EXPECT_TRUE(std::regex_match(mails[0].code, std::regex("[0-9]{6}")));
  // The subject is a base64 MIME encoded-word, and the raw text starts with headers separated by
  // CRLF.
  EXPECT_TRUE(mails[0].subject.starts_with("=?UTF-8?B?")) << mails[0].subject;
  EXPECT_TRUE(mails[0].text.starts_with("From: ")) << mails[0].text;
  EXPECT_NE(mails[0].text.find("\r\nDate: "), std::string::npos);

  const auto registered =
      call(http::verb::post, "/login/emailReg",
           Json{{"email", "ann@example.com"}, {"password", "pa ss"}, {"code", mails[0].code}});
  ASSERT_EQ(registered.code(), 200) << registered.body;
  // The token is 64 lowercase hex characters, and the member name here equals the part of the
  // address before the @.
  const std::string token = registered.data()["token"];
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(registered.data()["memberInfo"]["name"], "ann");

  // call takes an optional body and then the token to send with the request.
  const auto status = call(http::verb::get, "/login/status", std::nullopt, token);
  EXPECT_EQ(status.code(), 200);
  EXPECT_EQ(status.data()["token"], token);
  EXPECT_EQ(status.data()["memberInfo"]["email"], "ann@example.com");

  // The code was used up by the registration.
  const auto reuse =
      call(http::verb::post, "/login/resetPasswd",
           Json{{"email", "ann@example.com"}, {"password", "x"}, {"code", mails[0].code}});
  EXPECT_EQ(reuse.code(), 500);
}

// Each case gives the HTTP status and the code in the body. Requests refused by rule get HTTP 200
// with code 500 and a message, while a missing or unknown parameter gets 400 in both places.
TEST_F(Account, CodeRequestsAreRefusedWhereTheyMakeNoSense) {
  registerUser("taken@example.com");
  struct Case {
    const char* query;
    unsigned status;
    int code;
  };
  const Case cases[] = {
      {"email=taken%40example.com&type=register", 200, 500},  // already registered
      {"email=nobody%40example.com&type=reset", 200, 500},    // unknown for reset
      {"email=not-an-address&type=register", 200, 500},
      {"email=a%40b%0D%0ABcc%3A%20x%40y&type=register", 200, 500},  // header injection
      {"email=x%40example.com&type=login", 400, 400},
      {"email=x%40example.com", 400, 400},
      {"type=register", 400, 400},
  };
  for (const Case& c : cases) {
    const auto answer = call(http::verb::post, std::string("/login/emailCode?") + c.query);
    EXPECT_EQ(answer.status, c.status) << c.query;
    EXPECT_EQ(answer.code(), c.code) << c.query << " " << answer.body;
    if (c.code == 500) {
      EXPECT_FALSE(answer.msg().empty());
    }
  }
  // No mail went out for a reset of an unknown address.
  EXPECT_TRUE(mailsTo("nobody@example.com").empty());
}

// A second request for the same address and type inside the cool-down is refused with a wait
// message, while another address is served at once. Only one mail reaches the first address.
TEST_F(Account, CoolDownIsPerAddressAndType) {
  const auto first = call(http::verb::post, "/login/emailCode?email=c%40example.com&type=register");
  ASSERT_EQ(first.code(), 200);
  const auto again = call(http::verb::post, "/login/emailCode?email=c%40example.com&type=register");
  EXPECT_EQ(again.code(), 500);
  EXPECT_NE(again.msg().find("秒后再试"), std::string::npos) << again.msg();
  const auto other = call(http::verb::post, "/login/emailCode?email=d%40example.com&type=register");
  EXPECT_EQ(other.code(), 200);
  EXPECT_EQ(mailsTo("c@example.com").size(), 1U);
}

TEST_F(Account, RegistrationNeedsTheRightCode) {
  const std::string code = requestCode("e@example.com", "register");
  // Picks a six-digit wrong code that is sure to differ from the real one.
  const std::string wrong = code == "000000" ? "111111" : "000000";
  const auto bad = call(http::verb::post, "/login/emailReg",
                        Json{{"email", "e@example.com"}, {"password", "p"}, {"code", wrong}});
  EXPECT_EQ(bad.code(), 500);
  EXPECT_EQ(bad.msg(), "验证码错误或已过期");
  const auto good = call(http::verb::post, "/login/emailReg",
                         Json{{"email", "e@example.com"}, {"password", "p"}, {"code", code}});
  EXPECT_EQ(good.code(), 200) << good.body;
  // The same address with an upper-case first letter counts as already registered.
  const auto twice = call(http::verb::post, "/login/emailReg",
                          Json{{"email", "E@example.com"}, {"password", "p"}, {"code", code}});
  EXPECT_EQ(twice.code(), 500);
  EXPECT_EQ(twice.msg(), "该邮箱已注册");
}

// Up to five wrong guesses, skipping the real code if it is among them, leave the real code
// unusable afterwards.
TEST_F(Account, GuessingTheCodeKillsIt) {
  const std::string code = requestCode("g@example.com", "register");
  for (int i = 0; i < 5; ++i) {
    const std::string wrong = std::to_string(100000 + i);
    if (wrong == code) continue;
    call(http::verb::post, "/login/emailReg",
         Json{{"email", "g@example.com"}, {"password", "p"}, {"code", wrong}});
  }
  const auto late = call(http::verb::post, "/login/emailReg",
                         Json{{"email", "g@example.com"}, {"password", "p"}, {"code", code}});
  EXPECT_EQ(late.code(), 500);
}

// A wrong password and an unknown address give the same message text.
TEST_F(Account, LoginLogoutAndUnknownTokens) {
  const std::string first = registerUser("l@example.com", "right");
  const auto wrong = call(http::verb::post, "/login/emailLogin",
                          Json{{"email", "l@example.com"}, {"password", "wrong"}});
  EXPECT_EQ(wrong.code(), 500);
  EXPECT_EQ(wrong.msg(), "邮箱或密码错误");
  const auto unknown = call(http::verb::post, "/login/emailLogin",
                            Json{{"email", "nobody@example.com"}, {"password", "right"}});
  EXPECT_EQ(unknown.msg(), "邮箱或密码错误");

  const auto login = call(http::verb::post, "/login/emailLogin",
                          Json{{"email", "l@example.com"}, {"password", "right"}});
  ASSERT_EQ(login.code(), 200);
  const std::string second = login.data()["token"];
  // Each login makes a new token, and the registration session stays valid alongside it.
  EXPECT_NE(second, first);

  EXPECT_EQ(call(http::verb::post, "/logout", std::nullopt, second).code(), 200);
  EXPECT_EQ(call(http::verb::get, "/login/status", std::nullopt, second).code(), 401);
  // Logging out one session leaves the other.
  EXPECT_EQ(call(http::verb::get, "/login/status", std::nullopt, first).code(), 200);
  // A second logout with the dead token still succeeds: no loop of logouts.
  EXPECT_EQ(call(http::verb::post, "/logout", std::nullopt, second).code(), 200);

  // An empty token, the literal text null and a well-formed but unknown 64-character token each
  // get HTTP 200 with code 401, both on status and on a protected route.
  for (const std::string& token : {std::string(), std::string("null"), std::string(64, 'a')}) {
    const auto status = call(http::verb::get, "/login/status", std::nullopt, token);
    EXPECT_EQ(status.status, 200U);
    EXPECT_EQ(status.code(), 401) << token;
    EXPECT_EQ(call(http::verb::get, "/chat/topic", std::nullopt, token).code(), 401);
  }
}

// A reset with a reset code sets the new password and ends existing sessions. The old token then
// gets 401, and only the new password logs in.
TEST_F(Account, ResetPasswordReplacesItAndEndsSessions) {
  const std::string token = registerUser("r@example.com", "old");
  const std::string code = requestCode("r@example.com", "reset");
  const auto reset = call(http::verb::post, "/login/resetPasswd",
                          Json{{"email", "r@example.com"}, {"password", "new"}, {"code", code}});
  ASSERT_EQ(reset.code(), 200) << reset.body;
  EXPECT_EQ(call(http::verb::get, "/login/status", std::nullopt, token).code(), 401);
  EXPECT_EQ(call(http::verb::post, "/login/emailLogin",
                 Json{{"email", "r@example.com"}, {"password", "old"}})
                .code(),
            500);
  EXPECT_EQ(call(http::verb::post, "/login/emailLogin",
                 Json{{"email", "r@example.com"}, {"password", "new"}})
                .code(),
            200);
}

// A ten-character name is accepted and a twelve-character one is refused, so the limit counts
// characters, not UTF-8 bytes: each of these characters takes three bytes. An empty name is
// refused by rule, while a non-string name or a missing name is a bad request.
TEST_F(Account, NicknameRules) {
  const std::string token = registerUser("n@example.com");
  struct Case {
    Json body;
    unsigned status;
    int code;
  };
  const Case cases[] = {
      {{{"name", "十个字的昵称正好十个"}}, 200, 200},
      {{{"name", "十一个字的昵称超过了十个"}}, 200, 500},
      {{{"name", ""}}, 200, 500},
      {{{"name", 5}}, 400, 400},
      {Json::object(), 400, 400},
  };
  for (const Case& c : cases) {
    const auto answer = call(http::verb::put, "/member", c.body, token);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.code(), c.code) << c.body << " " << answer.body;
  }
  EXPECT_EQ(
      call(http::verb::get, "/login/status", std::nullopt, token).data()["memberInfo"]["name"],
      "十个字的昵称正好十个");
  // Without a token the change is refused with 401.
  EXPECT_EQ(call(http::verb::put, "/member", Json{{"name", "x"}}).code(), 401);
}

// Starts the service with one-second sessions and codes and no cool-down, through arguments the
// fixture passes to the server.
class ShortSessions : public ServiceFixture {
 protected:
  std::vector<std::string> serverArgs() const override {
    return {"--session-ttl", "1s", "--code-ttl", "1s", "--code-cooldown", "0s"};
  }
};

// After 1.2 s the session is past its one-second life. Status answers 402 each time it is asked,
// while other routes give 401. A new login with secret-1, the password registerUser set here,
// gives a working token.
TEST_F(ShortSessions, ExpiredSessionAnswers402OnStatusOnly) {
  const std::string token = registerUser("x@example.com");
  EXPECT_EQ(call(http::verb::get, "/login/status", std::nullopt, token).code(), 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const auto status = call(http::verb::get, "/login/status", std::nullopt, token);
  EXPECT_EQ(status.code(), 402);
  EXPECT_EQ(call(http::verb::get, "/login/status", std::nullopt, token).code(), 402);
  EXPECT_EQ(call(http::verb::get, "/chat/topic", std::nullopt, token).code(), 401);
  // Renewal from saved credentials: a fresh login gives a working session.
  const auto login = call(http::verb::post, "/login/emailLogin",
                          Json{{"email", "x@example.com"}, {"password", "secret-1"}});
  ASSERT_EQ(login.code(), 200);
  EXPECT_EQ(call(http::verb::get, "/login/status", std::nullopt, login.data()["token"]).code(),
            200);
}

// A code older than its one-second life is refused. With a zero cool-down a fresh code can be
// requested at once.
TEST_F(ShortSessions, ExpiredCodeIsRefused) {
  const std::string code = requestCode("y@example.com", "register");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const auto late = call(http::verb::post, "/login/emailReg",
                         Json{{"email", "y@example.com"}, {"password", "p"}, {"code", code}});
  EXPECT_EQ(late.code(), 500);
  // With no cool-down a new code may be asked for at once, and it works.
  const std::string fresh = requestCode("y@example.com", "register");
  EXPECT_EQ(call(http::verb::post, "/login/emailReg",
                 Json{{"email", "y@example.com"}, {"password", "p"}, {"code", fresh}})
                .code(),
            200);
}

}  // namespace
}  // namespace corvo::server::test
