// Where reply text comes from: the built-in assistant or a language model upstream. A source
// hands each fragment to the sink as soon as it has it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvo::server {

struct ReplyTurn {
  std::string role;  // "user" or "assistant"
  std::string text;
};

struct ReplyRequest {
  std::string message;
  std::optional<std::string> roleName;
  std::optional<std::string> rolePrompt;
  std::vector<ReplyTurn> context;  // earlier turns of the topic, oldest first
};

using FragmentSink = std::function<void(std::string_view fragment)>;

class ReplySource {
 public:
  virtual ~ReplySource() = default;
  // Completes when the reply is whole; throws when the source fails. Cancellation (the
  // service shutting down) ends it with an operation_aborted error.
  virtual boost::asio::awaitable<void> stream(const ReplyRequest& request, FragmentSink sink) = 0;
};

}  // namespace corvo::server
