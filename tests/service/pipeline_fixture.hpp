// An ApiClient wired to a fault server, a clock the test moves by hand, a token the test
// sets, and recorders for what the user would see and what the console would show.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fault_server.hpp"
#include "run_awaitable.hpp"
#include "service/api_client.hpp"

namespace corvo::service {

struct SeenEvent {
  std::string name;
  Json payload;
};

class PipelineTest : public ::testing::Test {
 protected:
  using FaultReply = corvo::testing::FaultReply;
  using ReceivedRequest = corvo::testing::ReceivedRequest;

  // Sets the console pattern to "level|message", so a test can match a line in log() by its level
  // as well as its text. It then builds a client with a 50-second timeout; a test that needs
  // another timeout calls makeClient again, which replaces api_.
  PipelineTest() {
    console_->set_pattern("%l|%v");
    makeClient(std::chrono::milliseconds(50000));
  }

  // The hooks capture `this` and read the fixture's fields at each call, so changes to token_,
  // clock_, route_ or tokenFails_ made after the client is built apply from the next request on.
  // Without `base`, the client targets the fault server's base plus "/api".
  void makeClient(std::chrono::milliseconds timeout, std::optional<std::string> base = {}) {
    ApiClientHooks hooks;
    hooks.getToken = [this]() -> boost::asio::awaitable<std::optional<std::string>> {
      // Throwing here, instead of returning an empty token, lets a test stand for a token store
      // that fails.
      if (tokenFails_) throw std::runtime_error("store unavailable");
      co_return token_;
    };
    hooks.now = [this] { return clock_; };
    hooks.emit = [this](std::string name, Json payload) {
      events_.push_back({std::move(name), std::move(payload)});
    };
    hooks.currentRoutePath = [this] { return route_; };
    hooks.console = console_;
    ApiClientConfig config;
    config.baseUrl = base ? *base : server_.base() + "/api";
    config.timeout = timeout;
    api_ = std::make_unique<ApiClient>(io_.get_executor(), config, hooks);
    api_->setLoginOut([this] { ++loginOuts_; });
  }

  // Both helpers drive one client operation to completion on io_ and return its result; run
  // accepts any operation on the client that yields an awaitable ApiResult.
  ApiResult call(ApiRequest request) {
    return corvo::testing::runAwaitable(io_, api_->request(std::move(request)));
  }
  template <typename Op>
  ApiResult run(Op op) {
    return corvo::testing::runAwaitable(io_, op(*api_));
  }

  static ApiRequest req(std::string method, std::string path) {
    ApiRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    return r;
  }

  void answerWith(FaultReply reply) {
    // The reply is captured by value, so every request gets the same answer until the handler is
    // set again.
    server_.setHandler([reply](const ReceivedRequest&) { return reply; });
  }
  void answerJson(std::string body, unsigned status = 200) {
    answerWith(FaultReply::json(std::move(body), status));
  }

  // The targets are listed in the order the server received them.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.target);
    return out;
  }
  std::string log() const { return log_.str(); }

  corvo::testing::FaultServer server_{nullptr};
  boost::asio::io_context io_;
  std::int64_t clock_ = 1'765'000'000'000;
  std::optional<std::string> token_;
  bool tokenFails_ = false;
  std::string route_ = "/";
  std::vector<SeenEvent> events_;
  int loginOuts_ = 0;
  std::ostringstream log_;
  // log_ is declared before console_, so the stream exists before the sink that writes to it. api_
  // comes last, so it is destroyed first, while the logger, stream and io_ it uses are still
  // alive.
  std::shared_ptr<spdlog::logger> console_ = std::make_shared<spdlog::logger>(
      "test-console", std::make_shared<spdlog::sinks::ostream_sink_st>(log_));
  std::unique_ptr<ApiClient> api_;
};

// Builds the payload a toast event is expected to carry, for comparison with events_.
inline Json toast(const std::string& kind, const std::string& text, int duration) {
  return {{"kind", kind}, {"text", text}, {"duration", duration}};
}

}  // namespace corvo::service
