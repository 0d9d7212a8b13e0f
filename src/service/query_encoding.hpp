// The two ways request parameters become address text: the client's own rule for GET
// requests and standard form encoding for parameters of the other methods.
#pragma once

#include <string>
#include <string_view>

#include "host/json.hpp"

namespace corvo::service {

// Every UTF-8 byte as %XX (upper-case hex) except A-Z a-z 0-9 - _ . ! ~ * ' ( ).
std::string percentEncode(std::string_view text);

// A value as text: strings as they are, numbers in their shortest decimal form, true/false.
// Other values (objects, arrays, null) as their JSON text.
std::string valueAsText(const Json& value);

// GET rule: null/empty values left out, objects and lists expanded one level as name[key]
// with the brackets encoded; every pair followed by "&" (the caller drops the last one).
std::string buildGetQuery(const Json& params);

// Form rule: name=value pairs joined by "&", null left out, "" kept, space as "+",
// and : $ , [ ] left as they are. Lists repeat the name with "[]".
std::string buildFormQuery(const Json& params);

}  // namespace corvo::service
