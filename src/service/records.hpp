// The service's records (SessionData, MemberInfo, Topic, ChatMessage, Role, SendResult,
// UsageSummary) are held whole, as the service sent them, in JSON values: unknown fields
// survive unchanged and identifiers keep their JSON type. These helpers read the few fields
// the client uses without failing on a record that lacks them.
#pragma once

#include <string>
#include <string_view>

#include "host/json.hpp"

namespace corvo::service {

// The field, or null when the record is not an object or has no such field.
const Json& fieldOf(const Json& record, std::string_view name);

// A text field, or "" when it is absent or not text.
std::string textOf(const Json& record, std::string_view name);

// The `data` of an answer envelope (null when absent).
inline const Json& dataOf(const Json& envelope) { return fieldOf(envelope, "data"); }

// ChatMessage.role "assistant" marks a reply of the AI; any other value the user's message.
inline bool isAssistant(const Json& message) { return textOf(message, "role") == "assistant"; }

}  // namespace corvo::service
