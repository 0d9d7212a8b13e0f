/*
 * Reads fields that may be missing: every miss returns a reference to one shared static null, and
 * textOf maps missing or non-string fields to an empty string.
 */
#include "service/records.hpp"

namespace corvo::service {

const Json& fieldOf(const Json& record, std::string_view name) {
  static const Json kNull;
  if (!record.is_object()) return kNull;
  auto it = record.find(name);
  return it == record.end() ? kNull : *it;
}

std::string textOf(const Json& record, std::string_view name) {
  const Json& v = fieldOf(record, name);
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace corvo::service
