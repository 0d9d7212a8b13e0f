// A running corvo-server with a fresh data folder, and the steps most tests begin with.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server_process.hpp"
#include "test_client.hpp"

namespace corvo::server::test {

namespace http = boost::beast::http;

struct Mail {
  std::string to;
  std::string subject;
  std::string code;
  std::string text;
};

class ServiceFixture : public ::testing::Test {
 protected:
  // Extra command-line flags for the service under test.
  virtual std::vector<std::string> serverArgs() const { return {}; }

  void SetUp() override;
  void TearDown() override;

  Endpoint endpoint() const { return Endpoint{server_->port(), std::nullopt}; }
  HttpResult call(http::verb method, const std::string& target,
                  const std::optional<Json>& body = std::nullopt, const std::string& token = {});

  // The mails in the outbox addressed to `email`, oldest first.
  std::vector<Mail> mailsTo(const std::string& email) const;
  // Requests a code of `type` and answers it as read from the outbox.
  std::string requestCode(const std::string& email, const std::string& type);
  // Registers through the e-mail code and answers the session token.
  std::string registerUser(const std::string& email, const std::string& password = "secret-1");
  // Sends a message and waits for the whole reply on `stream`; answers the SendResult data.
  Json sendAndWait(const std::string& token, ReplyStreamClient& stream, const std::string& text,
                   const Json& topicId = nullptr, bool withContext = false);
  // The text of one message as the service lists it.
  std::string storedMessage(const std::string& token, const Json& topicId, const Json& messageId);

  TempDir temp_;
  std::unique_ptr<ServerProcess> server_;
};

// How every reply of the built-in assistant ends.
inline constexpr std::string_view kReplyEnding = "同样的消息总会得到同样的回答。\n";

// Frames of one message joined in order.
std::string joinFrames(const std::deque<std::string>& frames, const Json& messageId);

}  // namespace corvo::server::test
