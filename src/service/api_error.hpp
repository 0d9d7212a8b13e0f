// The failure value of every service request, and the outcome that holds either it or the
// answer envelope.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "host/json.hpp"

namespace corvo::service {

struct ApiError {
  // The envelope code for failures that came with an envelope; null for the others.
  Json code;
  std::string message;

  bool hasCode() const { return !code.is_null(); }
  // {code?, message}: what a bridge command answers as its error.
  Json toJson() const;
};

class ApiResult {
 public:
  static ApiResult resolved(Json envelope) { return ApiResult(std::move(envelope)); }
  static ApiResult failed(ApiError error) { return ApiResult(std::move(error)); }
  // Only for containers that need a default (futures); it reads as a failure.
  ApiResult() : value_(ApiError{nullptr, "no result"}) {}

  bool ok() const { return std::holds_alternative<Json>(value_); }
  const Json& envelope() const { return std::get<Json>(value_); }
  Json& envelope() { return std::get<Json>(value_); }
  const ApiError& error() const { return std::get<ApiError>(value_); }

 private:
  explicit ApiResult(Json j) : value_(std::move(j)) {}
  explicit ApiResult(ApiError e) : value_(std::move(e)) {}
  std::variant<Json, ApiError> value_;
};

}  // namespace corvo::service
