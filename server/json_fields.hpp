// Reading request bodies strictly: a body that is not a JSON object, or a field of the wrong
// type, is a malformed request (HTTP 400), not a business error.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "api_reply.hpp"

namespace corvo::server {

class BadRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Json parseJsonObject(std::string_view body);
std::string requireString(const Json& object, const char* field);
// Absent or null: nullopt. Identifiers are whole numbers.
std::optional<std::int64_t> optionalId(const Json& object, const char* field);
bool optionalBool(const Json& object, const char* field, bool fallback);
// An identifier written in a path or query.
std::int64_t parseId(std::string_view text);

}  // namespace corvo::server
