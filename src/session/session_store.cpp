/*
 * Holds the signed-in state (user info, token, a logging flag) on the core executor and drives it
 * through the service endpoints and the credential store. Each setter publishes only the field it
 * changed: setUserInfo and setLogging skip unchanged values, while setToken publishes on every
 * call. A successful answer goes through _saveSession, which sets the fields, writes a non-empty
 * token, then posts tokenChanged. Failed sign-ins clear the stored token, and a failed login also
 * drops the remembered login. Background store work is started with startDetached, whose failures
 * are only logged.
 */
#include "session/session_store.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "service/endpoints.hpp"
#include "service/records.hpp"

namespace corvo::session {

namespace asio = boost::asio;
using service::ApiResult;

namespace {

// Renders the error as one line of JSON for the log.
std::string describe(const service::ApiError& e) { return e.toJson().dump(); }

}  // namespace

SessionStore::SessionStore(asio::any_io_executor core, service::ApiClient& api,
                           CredentialStore& creds, Hooks hooks)
    : core_(std::move(core)), api_(api), creds_(creds), hooks_(std::move(hooks)) {}

Json SessionStore::snapshot() const {
  return {{"userInfo", userInfo_}, {"token", token_}, {"logging", logging_}};
}

void SessionStore::setUserInfo(Json v) {
  if (v == userInfo_) return;
  userInfo_ = std::move(v);
  if (hooks_.publish) hooks_.publish({{"userInfo", userInfo_}});
}

void SessionStore::setToken(Json v) {
  token_ = std::move(v);
  if (hooks_.publish) hooks_.publish({{"token", token_}});
}

void SessionStore::setLogging(bool v) {
  if (v == logging_) return;
  logging_ = v;
  if (hooks_.publish) hooks_.publish({{"logging", logging_}});
}

void SessionStore::startDetached(asio::awaitable<void> work, const char* what) {
  // The handler gets a null exception_ptr when the work completed normally.
  asio::co_spawn(core_, std::move(work), [what](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      // Store failures are not shown to the user.
      spdlog::warn("{} failed: {}", what, ex.what());
    }
  });
}

asio::awaitable<void> SessionStore::_saveSession(const Json& sessionData) {
  setUserInfo(service::fieldOf(sessionData, "memberInfo"));
  Json token = service::fieldOf(sessionData, "token");
  // Compared before setToken overwrites token_, so a repeated sign-in with the same token posts no
  // tokenChanged.
  bool changed = token != token_;
  setToken(token);
  // A null, non-string or empty token is published but not written, and whatever token was stored
  // stays as it was.
  if (token.is_string() && !token.get_ref<const std::string&>().empty()) {
    co_await creds_.setToken(token.get<std::string>());
  }
  // Observers start requests of their own: the new token must be stored before they run.
  if (changed && hooks_.tokenChanged) asio::post(core_, hooks_.tokenChanged);
}

asio::awaitable<bool> SessionStore::init() {
  std::optional<std::string> stored;
  try {
    stored = co_await creds_.getToken();
  } catch (const std::exception& e) {
    spdlog::warn("cannot read the stored token: {}", e.what());
  }
  // Without a stored token this returns false at once, never setting logging or calling the
  // service.
  if (!stored || stored->empty()) co_return false;

  setLogging(true);
  ApiResult status = co_await service::getLoginStatus(api_);
  bool signedIn = false;
  try {
    // Example: a failure with code 402 goes to _tryAutoLogin, while a failure with code 401 is
    // logged and starts a detached logout through loginOut.
    if (status.ok()) {
      co_await _saveSession(service::dataOf(status.envelope()));
      signedIn = true;
    } else if (status.error().code == 402) {
      signedIn = co_await _tryAutoLogin();
    } else {
      spdlog::error("登录状态已过期 {}", describe(status.error()));
      loginOut();
    }
  } catch (const std::exception& e) {
    spdlog::warn("session check failed: {}", e.what());
  }
  setLogging(false);
  co_return signedIn;
}

asio::awaitable<bool> SessionStore::_tryAutoLogin() {
  std::optional<UserCert> cert;
  try {
    cert = co_await creds_.getUserCert();
  } catch (const std::exception& e) {
    spdlog::warn("cannot read the remembered login: {}", e.what());
  }
  if (!cert) co_return false;
  spdlog::info("开始尝试自动登录");
  // login itself saves the session on success, or removes the stored token and starts the
  // remembered-login removal on failure.
  ApiResult r = co_await login(cert->email, cert->password);
  if (r.ok()) co_return true;
  try {
    co_await creds_.removeUserCert();
  } catch (const std::exception& e) {
    spdlog::warn("cannot forget the remembered login: {}", e.what());
  }
  co_return false;
}

asio::awaitable<ApiResult> SessionStore::login(std::string email, std::string password) {
  setLogging(true);
  ApiResult r = co_await service::emailLogin(api_, email, password);
  // Storage failures are logged only, so the caller still receives the service's result.
  try {
    if (r.ok()) {
      co_await _saveSession(service::dataOf(r.envelope()));
    } else {
      spdlog::error("登录失败 {}", describe(r.error()));
      // The token removal is awaited, while the remembered login is dropped in the background.
      co_await creds_.removeToken();
      startDetached(creds_.removeUserCert(), "removing the remembered login");
    }
  } catch (const std::exception& e) {
    spdlog::warn("storing the session failed: {}", e.what());
  }
  setLogging(false);
  co_return r;
}

asio::awaitable<ApiResult> SessionStore::registerUser(std::string email, std::string password,
                                                      std::string code) {
  // Unlike login, registration leaves the logging flag and the remembered login untouched.
  ApiResult r = co_await service::emailRegister(api_, email, password, code);
  try {
    if (r.ok()) {
      co_await _saveSession(service::dataOf(r.envelope()));
    } else {
      spdlog::error("注册失败 {}", describe(r.error()));
      co_await creds_.removeToken();
    }
  } catch (const std::exception& e) {
    spdlog::warn("storing the session failed: {}", e.what());
  }
  co_return r;
}

void SessionStore::saveUserCertificate(std::string email, std::string password) {
  // The strings are moved into the UserCert parameter of the coroutine frame, so the caller's
  // values need not outlive the work.
  startDetached(creds_.saveUserCert({std::move(email), std::move(password)}),
                "remembering the login");
}

// Returns at once; the logout request and the clearing run later on the core executor.
void SessionStore::loginOut() { startDetached(logoutRun(), "logout"); }

asio::awaitable<void> SessionStore::logoutRun() {
  // The request's result is not examined; local state is cleared once it returns.
  co_await service::logout(api_);
  setUserInfo(nullptr);
  // changed is false when no token was held, so a logout while signed out posts no tokenChanged.
  bool changed = !token_.is_null();
  setToken(nullptr);
  startDetached(creds_.removeToken(), "removing the token");
  startDetached(creds_.removeUserCert(), "removing the remembered login");
  // Posted after the removals were started, so a check it triggers finds the token gone.
  if (changed && hooks_.tokenChanged) asio::post(core_, hooks_.tokenChanged);
}

}  // namespace corvo::session
