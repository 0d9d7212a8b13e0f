// What an endpoint hands back: an HTTP status, a body and its type. Most bodies are the
// envelope {code, msg, data} that every JSON answer of the service is wrapped in.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvo::server {

using Json = nlohmann::json;

// Answer codes inside the envelope. The HTTP status stays 200 for all of them: a client tells
// a business failure from a transport failure by the envelope alone.
inline constexpr int kCodeOk = 200;
inline constexpr int kCodeUnauthorized = 401;
inline constexpr int kCodeSessionExpired = 402;
inline constexpr int kCodeBusinessError = 500;

struct HttpReply {
  unsigned status = 200;
  std::string contentType = "application/json;charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

HttpReply envelope(int code, std::string_view msg, Json data = nullptr);
HttpReply success(Json data = nullptr);
HttpReply businessError(std::string_view msg);
HttpReply unauthorized();
HttpReply sessionExpired();

// A failure of the HTTP exchange itself (400, 404, 405, 413): the status carries the meaning,
// the body is still an envelope so that a person reading it learns why.
HttpReply httpError(unsigned status, std::string_view msg);

}  // namespace corvo::server
