// One request as the endpoint operations hand it to ApiClient.
#pragma once

#include <optional>
#include <string>

#include "host/json.hpp"

namespace corvo::service {

enum class AnswerKind { json, binary };

struct ApiRequest {
  std::string method = "GET";  // GET, POST, PUT or DELETE
  // Relative to the API base address; may already end in a query text the caller built.
  std::string path;
  // Parameter name -> value, in order; for GET folded into the path, otherwise form-encoded.
  std::optional<Json> query;
  // The body: a JSON value sent as its JSON text, or a JSON string sent as the text itself.
  std::optional<Json> data;
  bool isToken = true;       // false: no Authorization header
  bool repeatSubmit = true;  // false: the duplicate-submit guard neither checks nor records
  AnswerKind answer = AnswerKind::json;
  // The logout request: a code-401 answer to it starts no further logout, which would
  // otherwise repeat for as long as the service keeps rejecting the token.
  bool isLogout = false;
};

}  // namespace corvo::service
