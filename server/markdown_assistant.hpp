// The built-in assistant: answers every message with the same real Markdown for the same input
// (headings, lists, a table, a footnote, an emoticon, fenced code with and without a language
// name), so that clients can be tested and demonstrated without a language model.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvo::server {

struct AssistantPrompt {
  std::string_view message;
  std::optional<std::string_view> roleName;
  std::size_t contextMessages = 0;  // earlier messages of the topic handed to the assistant
};

// Sections are added until the reply holds at least `minCodePoints` code points; every reply
// holds each kind of element once, however small the limit.
std::string composeAssistantReply(const AssistantPrompt& prompt, std::size_t minCodePoints);

}  // namespace corvo::server
