/*
 * Turns request input into values or throws BadRequest with a message naming the field, which the
 * header maps to HTTP 400.
 */
#include "json_fields.hpp"

#include <charconv>

#include "utf8_text.hpp"

namespace corvo::server {

Json parseJsonObject(std::string_view body) {
  // Depth is bounded by the body limit; nlohmann's parser is iterative for nesting.
  Json value = Json::parse(body, nullptr, false);
  if (value.is_discarded()) throw BadRequest("请求体不是有效的 JSON");
  if (!value.is_object()) throw BadRequest("请求体必须是 JSON 对象");
  return value;
}

std::string requireString(const Json& object, const char* field) {
  const auto it = object.find(field);
  if (it == object.end() || !it->is_string()) {
    throw BadRequest(std::string("字段 ") + field + " 必须是字符串");
  }
  return it->get<std::string>();
}

std::optional<std::int64_t> optionalId(const Json& object, const char* field) {
  const auto it = object.find(field);
  if (it == object.end() || it->is_null()) return std::nullopt;
  // Signed and unsigned JSON integers pass; 3.0 or "3" is refused.
  if (it->is_number_integer()) return it->get<std::int64_t>();
  throw BadRequest(std::string("字段 ") + field + " 必须是整数或 null");
}

bool optionalBool(const Json& object, const char* field, bool fallback) {
  const auto it = object.find(field);
  // A null written in the body counts as absent and yields fallback.
  if (it == object.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw BadRequest(std::string("字段 ") + field + " 必须是布尔值");
  return it->get<bool>();
}

std::int64_t parseId(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars refuses a leading '+' or whitespace and reports overflow; "12a" stops at 'a' and
  // fails the end check, and "" fails explicitly.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    throw BadRequest("标识必须是整数");
  }
  return value;
}

}  // namespace corvo::server
