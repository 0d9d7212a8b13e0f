// Sign-in, registration, verification codes, password reset, logout and the nickname.
#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "api_service.hpp"
#include "credentials.hpp"
#include "email_address.hpp"
#include "json_fields.hpp"
#include "utf8_text.hpp"
#include "wall_clock.hpp"

namespace corvo::server {

namespace asio = boost::asio;

namespace {

// Shared by the nickname check in updateMember and the truncation in defaultName, so a generated
// name always meets the rule a typed one must.
constexpr std::size_t kMaxNameCodePoints = 10;
// Counted in bytes, not characters; it bounds what is handed to the hashing and verification work
// on the pool.
constexpr std::size_t kMaxPasswordBytes = 1024;

// Texts the user typed come with every failure they can cause, in the user's language.
constexpr std::string_view kBadEmail = "邮箱格式不正确";
constexpr std::string_view kBadCode = "验证码错误或已过期";
constexpr std::string_view kWrongLogin = "邮箱或密码错误";
constexpr std::string_view kTaken = "该邮箱已注册";
constexpr std::string_view kUnknownEmail = "该邮箱未注册";

// nullopt means acceptable. Only emptiness and the byte limit are checked, and the password is not
// trimmed, so a single space passes.
std::optional<std::string_view> passwordProblem(std::string_view password) {
  if (password.empty()) return "密码不能为空";
  if (password.size() > kMaxPasswordBytes) return "密码过长";
  return std::nullopt;
}

std::string defaultName(std::string_view email) {
  const std::string_view local = email.substr(0, email.find('@'));
  std::string name(prefixCodePoints(local, kMaxNameCodePoints));
  return name.empty() ? std::string("新用户") : name;
}

// The slow argon2id work runs as a coroutine of its own on the worker pool. Arguments are plain
// strings: GCC 12 mishandles lambda temporaries handed to a coroutine inside co_await.
asio::awaitable<std::string> hashOnPool(std::string password) { co_return hashPassword(password); }

asio::awaitable<bool> verifyOnPool(std::string hash, std::string password) {
  co_return verifyPassword(hash, password);
}

}  // namespace

// The payload shared by loginStatus, emailRegister and emailLogin: the token the client sends back
// as its bearer, plus the member as toJson shapes it.
Json ApiService::sessionData(const std::string& token, const Member& member) const {
  return Json{{"token", token}, {"memberInfo", toJson(member)}};
}

// An empty bearer comes back from findSession as kUnknown. An expired session gets its own
// envelope code, 402, while an unknown token leaves the switch and gets 401.
asio::awaitable<ApiOutcome> ApiService::loginStatus(const ApiRequest& request, const Member*) {
  const SessionLookup session = deps_.accounts.findSession(request.bearer, nowMillis());
  switch (session.state) {
    case SessionState::kValid:
      co_return ApiOutcome{success(sessionData(request.bearer, *session.member)), {}};
    case SessionState::kExpired:
      co_return ApiOutcome{sessionExpired(), {}};
    case SessionState::kUnknown:
      break;
  }
  co_return ApiOutcome{unauthorized(), {}};
}

asio::awaitable<ApiOutcome> ApiService::emailCode(const ApiRequest& request, const Member*) {
  const std::string* email = request.queryValue("email");
  const std::string* type = request.queryValue("type");
  // Missing or unknown parameters are thrown as BadRequest; a malformed address or a
  // registered/unregistered mismatch is an ordinary business error inside the envelope.
  if (!email || !type) throw BadRequest("缺少参数 email 或 type");
  if (*type != "register" && *type != "reset")
    throw BadRequest("参数 type 只能是 register 或 reset");
  const std::string address(trimSpace(*email));
  if (!isPlausibleEmail(address)) co_return ApiOutcome{businessError(kBadEmail), {}};
  const bool known = deps_.accounts.findMemberByEmail(address).has_value();
  if (*type == "register" && known) co_return ApiOutcome{businessError(kTaken), {}};
  if (*type == "reset" && !known) co_return ApiOutcome{businessError(kUnknownEmail), {}};

  const auto cooldown = deps_.options.codeCooldown;
  // The cool-down is decided inside requestCode against the stored send time; a refusal carries
  // the whole seconds left, which go straight into the message.
  const CodeRequest issued = deps_.accounts.requestCode(
      address, *type, nowMillis(), cooldown.count(), deps_.options.codeTtl.count());
  if (!issued.issued) {
    co_return ApiOutcome{
        businessError(fmt::format("验证码已发送，请 {} 秒后再试", issued.waitSeconds)), {}};
  }
  // The mail states the code's lifetime in whole minutes, never below one: a TTL of 300000 ms
  // gives 5, one of 30000 ms gives 1.
  const int minutes =
      static_cast<int>(std::max<std::int64_t>(1, deps_.options.codeTtl.count() / 60000));
  // requestCode has already stored the code when the mail fails, so the cool-down still applies to
  // a retry; the failure is logged and answered as a business error.
  try {
    const auto file = deps_.outbox.sendCode(address, *type, issued.code, minutes);
    spdlog::info("verification code for {} ({}) written to {}", address, *type, file.string());
  } catch (const std::exception& e) {
    spdlog::error("writing the mail for {} failed: {}", address, e.what());
    co_return ApiOutcome{businessError("验证码发送失败，请稍后再试"), {}};
  }
  // Whole seconds; the client counts down from this number.
  co_return ApiOutcome{success((cooldown.count() + 999) / 1000), {}};
}

// The cheap checks and checkCode run before the costly hash, so a wrong code costs no hashing and
// still counts as an attempt; only registerWithCode uses the code up.
asio::awaitable<ApiOutcome> ApiService::emailRegister(const ApiRequest& request, const Member*) {
  const Json body = parseJsonObject(request.body);
  const std::string email(trimSpace(requireString(body, "email")));
  const std::string password = requireString(body, "password");
  const std::string code(trimSpace(requireString(body, "code")));
  if (!isPlausibleEmail(email)) co_return ApiOutcome{businessError(kBadEmail), {}};
  if (const auto problem = passwordProblem(password)) {
    co_return ApiOutcome{businessError(*problem), {}};
  }
  if (deps_.accounts.findMemberByEmail(email)) co_return ApiOutcome{businessError(kTaken), {}};
  if (deps_.accounts.checkCode(email, "register", code, nowMillis()) != CodeCheck::kAccepted) {
    co_return ApiOutcome{businessError(kBadCode), {}};
  }
  // The coroutine is created here and moved into co_spawn on the worker pool; this coroutine
  // resumes with the hash once the pool is done.
  auto hashing = hashOnPool(password);
  const std::string hash =
      co_await asio::co_spawn(deps_.workers, std::move(hashing), asio::use_awaitable);
  // The code is checked again inside the transaction: another request may have used it
  // (or taken the address) while the hash was computed.
  const auto member =
      deps_.accounts.registerWithCode(email, code, hash, defaultName(email), nowMillis());
  // nullopt means the address was taken or the code spent; a fresh lookup decides which of the two
  // messages to send.
  if (!member) {
    const bool taken = deps_.accounts.findMemberByEmail(email).has_value();
    co_return ApiOutcome{businessError(taken ? kTaken : kBadCode), {}};
  }
  const std::string token =
      deps_.accounts.createSession(member->id, nowMillis(), deps_.options.sessionTtl.count());
  spdlog::info("registered {} as member {}", email, member->id);
  co_return ApiOutcome{success(sessionData(token, *member)), {}};
}

// Every failure path here gives the same kWrongLogin text: an over-long password, an unknown
// address, a member without a stored hash, or a wrong password.
asio::awaitable<ApiOutcome> ApiService::emailLogin(const ApiRequest& request, const Member*) {
  const Json body = parseJsonObject(request.body);
  const std::string email(trimSpace(requireString(body, "email")));
  const std::string password = requireString(body, "password");
  // Checked before any hashing, so an oversized password never reaches the worker pool.
  if (password.size() > kMaxPasswordBytes) co_return ApiOutcome{businessError(kWrongLogin), {}};
  const auto member = deps_.accounts.findMemberByEmail(email);
  const auto hash = member ? deps_.accounts.passwordHash(member->id) : std::nullopt;
  if (!hash) co_return ApiOutcome{businessError(kWrongLogin), {}};
  auto verifying = verifyOnPool(*hash, password);
  const bool valid =
      co_await asio::co_spawn(deps_.workers, std::move(verifying), asio::use_awaitable);
  if (!valid) co_return ApiOutcome{businessError(kWrongLogin), {}};
  const std::string token =
      deps_.accounts.createSession(member->id, nowMillis(), deps_.options.sessionTtl.count());
  co_return ApiOutcome{success(sessionData(token, *member)), {}};
}

asio::awaitable<ApiOutcome> ApiService::logout(const ApiRequest& request, const Member*) {
  // Always a success: a client whose session is already gone must not be told to log out
  // again, or it would loop.
  if (!request.bearer.empty()) deps_.accounts.deleteSession(request.bearer);
  co_return ApiOutcome{success(), {}};
}

// Follows emailRegister with the "reset" code type: validate, check the code without using it,
// hash on the pool, then let resetPasswordWithCode consume the code, store the hash and end the
// member's sessions in one transaction.
asio::awaitable<ApiOutcome> ApiService::resetPassword(const ApiRequest& request, const Member*) {
  const Json body = parseJsonObject(request.body);
  const std::string email(trimSpace(requireString(body, "email")));
  const std::string password = requireString(body, "password");
  const std::string code(trimSpace(requireString(body, "code")));
  if (!isPlausibleEmail(email)) co_return ApiOutcome{businessError(kBadEmail), {}};
  if (const auto problem = passwordProblem(password)) {
    co_return ApiOutcome{businessError(*problem), {}};
  }
  if (!deps_.accounts.findMemberByEmail(email)) {
    co_return ApiOutcome{businessError(kUnknownEmail), {}};
  }
  if (deps_.accounts.checkCode(email, "reset", code, nowMillis()) != CodeCheck::kAccepted) {
    co_return ApiOutcome{businessError(kBadCode), {}};
  }
  auto hashing = hashOnPool(password);
  const std::string hash =
      co_await asio::co_spawn(deps_.workers, std::move(hashing), asio::use_awaitable);
  // False when the code was spent meanwhile or the member is gone; both are answered as a bad
  // code.
  if (!deps_.accounts.resetPasswordWithCode(email, code, hash, nowMillis())) {
    co_return ApiOutcome{businessError(kBadCode), {}};
  }
  spdlog::info("password of {} reset", email);
  co_return ApiOutcome{success(), {}};
}

// member is dereferenced, so this endpoint needs a signed-in caller. The name is not trimmed and
// is counted in code points, so ten CJK characters pass while eleven ASCII letters do not.
asio::awaitable<ApiOutcome> ApiService::updateMember(const ApiRequest& request,
                                                     const Member* member) {
  const Json body = parseJsonObject(request.body);
  const std::string name = requireString(body, "name");
  if (name.empty()) co_return ApiOutcome{businessError("昵称不能为空"), {}};
  if (countCodePoints(name) > kMaxNameCodePoints) {
    co_return ApiOutcome{businessError("昵称不能超过10个字符"), {}};
  }
  deps_.accounts.setName(member->id, name);
  // The answer is the caller's copy with the new name, not a reread of the row.
  Member updated = *member;
  updated.name = name;
  co_return ApiOutcome{success(toJson(updated)), {}};
}

}  // namespace corvo::server
