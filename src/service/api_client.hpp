// The one configured client of the chat service: attaches the session token, refuses double
// submissions, turns answers into an envelope or an ApiError, and shows every failure to the
// user. Lives on the core thread for the whole run; requests may overlap freely.
#pragma once

#include <spdlog/logger.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "service/api_error.hpp"
#include "service/api_request.hpp"
#include "service/duplicate_submit_guard.hpp"
#include "service/http_client.hpp"
#include "service/user_notices.hpp"

namespace corvo::service {

struct ApiClientConfig {
  std::string baseUrl;  // every request path is appended to it
  std::chrono::milliseconds timeout{50000};
  std::optional<std::filesystem::path> extraAuthority;
};

// The stored session token, or nothing; may fail (the request then fails unsent).
using TokenSource = std::function<boost::asio::awaitable<std::optional<std::string>>()>;

struct ApiClientHooks {
  TokenSource getToken;
  // Milliseconds since 1970-01-01 UTC; the system clock unless a test replaces it.
  std::function<std::int64_t()> now;
  // Receives "ui://toast", "ui://notify" and "ui://navigate".
  EventSink emit;
  // The path of the route the view shows now (the callback after a forced sign-in).
  std::function<std::string()> currentRoutePath;
  // The diagnostic console; the default logger when absent.
  std::shared_ptr<spdlog::logger> console;
};

class ApiClient {
 public:
  // Throws std::runtime_error when the extra certificate authority cannot be loaded.
  ApiClient(boost::asio::any_io_executor executor, ApiClientConfig config, ApiClientHooks hooks);

  // SessionStore.loginOut(): starts the logout and returns at once. Until it is connected a
  // code-401 answer only logs that the session could not be ended.
  void setLoginOut(std::function<void()> loginOut) { loginOut_ = std::move(loginOut); }

  // One request through the request and answer stages. Resolves with the whole envelope
  // (the raw body for a binary answer) or fails with an ApiError; never throws.
  boost::asio::awaitable<ApiResult> request(ApiRequest request);

  const DuplicateSubmitGuard& guard() const { return guard_; }

 private:
  boost::asio::awaitable<ApiResult> run(ApiRequest request);
  ApiResult answerStage(const ApiRequest& request, std::string body);
  // `userText` is what the toast says; the failure's message is always `description`.
  ApiResult transportFailure(const std::string& description, const std::string& userText);
  std::string urlFor(const ApiRequest& request, const std::string& path) const;

  ApiClientConfig config_;
  ApiClientHooks hooks_;
  HttpClient http_;
  UserNotices notices_;
  DuplicateSubmitGuard guard_;
  std::function<void()> loginOut_;
};

}  // namespace corvo::service
