/*
 * Turns an ApiRequest into one HTTP exchange. run adds the Accept, token and body headers, folds
 * GET queries into the path and passes POST and PUT through the duplicate-submit guard before
 * sending through HttpClient. answerStage then maps the answer envelope's code to a resolved or
 * failed ApiResult, raising toasts, notices and navigation through UserNotices. Each
 * transport-side failure goes through transportFailure, which logs it, shows a toast and fails
 * with a null code. request wraps run so that a thrown exception ends the same way.
 */
#include "service/api_client.hpp"

#include <spdlog/spdlog.h>

#include "service/query_encoding.hpp"

namespace corvo::service {

namespace asio = boost::asio;

namespace {

constexpr const char* kAccept = "application/json, text/plain, */*";
constexpr const char* kJsonContentType = "application/json;charset=utf-8";
constexpr const char* kConnectionLost = "后端接口连接异常";
constexpr const char* kTimedOut = "系统接口请求超时";
constexpr const char* kServerError = "服务器异常";
constexpr const char* kLoginNeeded = "当前操作需要登录后继续";
constexpr const char* kSessionInvalid = "无效的会话，或者会话已过期，请重新登录。";
constexpr int kTransportToastMs = 5000;

std::int64_t systemNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A script engine's truthiness decides whether a code was given: 0, "", false and null are not.
bool isGiven(const Json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return true;
}

// Falls back to kServerError when the envelope is not an object or its msg is absent or not given
// (for example "" or 0).
std::string userMessage(const Json& envelope) {
  if (!envelope.is_object()) return kServerError;
  auto it = envelope.find("msg");
  if (it == envelope.end() || !isGiven(*it)) return kServerError;
  return valueAsText(*it);
}

std::string joinUrl(const std::string& base, const std::string& path) {
  if (path.empty()) return base;
  std::string b = base;
  while (!b.empty() && b.back() == '/') b.pop_back();
  std::size_t start = 0;
  while (start < path.size() && path[start] == '/') ++start;
  return b + "/" + path.substr(start);
}

}  // namespace

ApiClient::ApiClient(asio::any_io_executor executor, ApiClientConfig config, ApiClientHooks hooks)
    : config_(std::move(config)),
      hooks_(std::move(hooks)),
      http_(std::move(executor),
            [this] {
              HttpClientOptions o;
              o.extraAuthority = config_.extraAuthority;
              return o;
            }()),
      notices_(hooks_.emit) {
  if (!hooks_.now) hooks_.now = systemNow;
  if (!hooks_.console) hooks_.console = spdlog::default_logger();
}

asio::awaitable<ApiResult> ApiClient::request(ApiRequest request) {
  try {
    co_return co_await run(std::move(request));
  } catch (const std::exception& e) {
    co_return transportFailure(e.what(), e.what());
  }
}

// Only non-GET queries reach here, because run resets a GET query after folding it into the path.
// They are form-encoded and joined with '&' when the URL already holds a '?'.
std::string ApiClient::urlFor(const ApiRequest& request, const std::string& path) const {
  std::string url = joinUrl(config_.baseUrl, path);
  if (request.query) {
    const std::string form = buildFormQuery(*request.query);
    if (!form.empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + form;
  }
  return url;
}

asio::awaitable<ApiResult> ApiClient::run(ApiRequest request) {
  HttpRequest out;
  out.method = request.method;
  out.timeout = config_.timeout;
  out.headers.emplace_back("Accept", kAccept);

  std::optional<std::string> token;
  std::string tokenFailure;
  try {
    if (hooks_.getToken) token = co_await hooks_.getToken();
  } catch (const std::exception& e) {
    tokenFailure = std::string("cannot read the session token: ") + e.what();
  }
  // A throwing token source ends the request unsent, as a transport failure naming the cause.
  if (!tokenFailure.empty()) co_return transportFailure(tokenFailure, tokenFailure);
  // The Authorization header is sent only when the token is non-empty and the request opts in with
  // isToken.
  if (token && !token->empty() && request.isToken) {
    out.headers.emplace_back("Authorization", "Bearer " + *token);
  }

  std::string path = request.path;
  if (request.method == "GET" && request.query) {
    path += "?" + buildGetQuery(*request.query);
    path.pop_back();  // the final "&", or the "?" when every parameter was left out
    // Resetting the query keeps urlFor from appending the same parameters a second time.
    request.query.reset();
  }

  // The guard compares the path and body text. A refused repeat is logged with the repeated path
  // and fails without contacting the service.
  if ((request.method == "POST" || request.method == "PUT") && request.repeatSubmit) {
    DuplicateSubmitGuard::Record record{request.path, DuplicateSubmitGuard::bodyText(request.data),
                                        hooks_.now()};
    if (auto repeated = guard_.admit(std::move(record))) {
      hooks_.console->warn("[{}]: {}", *repeated, DuplicateSubmitGuard::kMessage);
      co_return transportFailure(DuplicateSubmitGuard::kMessage, DuplicateSubmitGuard::kMessage);
    }
  }

  out.url = urlFor(request, path);
  if (request.data) {
    out.body = DuplicateSubmitGuard::bodyText(request.data);
    out.headers.emplace_back("Content-Type", kJsonContentType);
  }

  HttpOutcome answer = co_await http_.request(std::move(out));
  if (!answer.ok()) {
    const TransportFailure& f = answer.failure();
    // unreachable, brokenOff and tls share the connection-lost toast, and timeout gets its own.
    // Any other kind shows the failure text itself.
    switch (f.kind) {
      case TransportFailureKind::unreachable:
      case TransportFailureKind::brokenOff:
      case TransportFailureKind::tls:
        co_return transportFailure(f.text, kConnectionLost);
      case TransportFailureKind::timeout:
        co_return transportFailure(f.text, kTimedOut);
      default:
        co_return transportFailure(f.text, f.text);
    }
  }
  const unsigned status = answer.response().status;
  // A non-2xx status fails before the body is read as an envelope, and the toast text includes the
  // status number.
  if (status < 200 || status > 299) {
    co_return transportFailure("service answered with HTTP status " + std::to_string(status),
                               "系统接口" + std::to_string(status) + "异常");
  }
  co_return answerStage(request, std::move(answer.response().body));
}

ApiResult ApiClient::answerStage(const ApiRequest& request, std::string body) {
  // Binary answers skip envelope parsing and carry the body bytes unchanged.
  if (request.answer == AnswerKind::binary) {
    return ApiResult::resolved(Json::binary(std::vector<std::uint8_t>(body.begin(), body.end())));
  }
  Json envelope = Json::parse(body, nullptr, false);
  // Not JSON: the text itself, which carries no code and so counts as a success.
  if (envelope.is_discarded()) envelope = std::move(body);

  // The code stays 200 when the envelope is not an object or its code is absent or not given, so a
  // body without a usable code resolves.
  Json code = 200;
  if (envelope.is_object()) {
    auto it = envelope.find("code");
    if (it != envelope.end() && isGiven(*it)) code = *it;
  }
  if (code == 200) return ApiResult::resolved(std::move(envelope));
  // For a 401, a toast is shown first. A logout is then started unless this is the logout request
  // or loginOut_ is unset. Last, the view navigates to /login with the current route as callback,
  // and the request fails with kSessionInvalid.
  if (code == 401) {
    notices_.toast("warning", kLoginNeeded);
    if (request.isLogout) {
      hooks_.console->info("logout answered 401; no further logout is started");
    } else if (loginOut_) {
      loginOut_();
    } else {
      hooks_.console->warn("code 401: SessionStore.loginOut is not connected, session kept");
    }
    notices_.navigate("/login",
                      {{"callback", hooks_.currentRoutePath ? hooks_.currentRoutePath() : "/"}});
    return ApiResult::failed({401, kSessionInvalid});
  }
  // A 402 fails with an empty message and raises no notice.
  if (code == 402) return ApiResult::failed({402, ""});
  const std::string msg = userMessage(envelope);
  // A 500 is shown as a toast with the envelope's msg. Any other code goes to notifyError and
  // fails with the message "error" while keeping the code.
  if (code == 500) {
    notices_.toast("error", msg);
    return ApiResult::failed({500, msg});
  }
  notices_.notifyError(msg);
  return ApiResult::failed({std::move(code), "error"});
}

// The code is always null here, which marks the failure as not coming from an envelope.
ApiResult ApiClient::transportFailure(const std::string& description, const std::string& userText) {
  hooks_.console->info("err {}", description);
  notices_.toast("error", userText, kTransportToastMs);
  return ApiResult::failed({nullptr, description});
}

}  // namespace corvo::service
