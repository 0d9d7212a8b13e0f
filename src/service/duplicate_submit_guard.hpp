// Refuses a POST or PUT that repeats the last guarded request (same path, same body) within
// one second, the way a double click would. Only the last admitted request is remembered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/json.hpp"

namespace corvo::service {

class DuplicateSubmitGuard {
 public:
  static constexpr std::int64_t kIntervalMs = 1000;
  static constexpr const char* kMessage = "数据正在处理，请勿重复提交";

  struct Record {
    std::string url;
    std::optional<std::string> data;  // absent when the request has no body
    std::int64_t time = 0;
  };

  // The body as the record keeps it: JSON text for a JSON value, the text itself for a string.
  static std::optional<std::string> bodyText(const std::optional<Json>& data);

  // Admits the request and records it, or refuses it and returns the path of the record it
  // repeats; a refusal leaves the record as it was.
  std::optional<std::string> admit(Record candidate);

  const std::optional<Record>& sessionObj() const { return sessionObj_; }

 private:
  // Lives as long as the client (the window) and is never cleared.
  std::optional<Record> sessionObj_;
};

}  // namespace corvo::service
