/*
 * Remembers the last admitted POST or PUT and refuses a candidate with the same url and body
 * within kIntervalMs of it.
 */
#include "service/duplicate_submit_guard.hpp"

namespace corvo::service {

std::optional<std::string> DuplicateSubmitGuard::bodyText(const std::optional<Json>& data) {
  if (!data) return std::nullopt;
  if (data->is_string()) return data->get<std::string>();
  // A JSON value becomes compact JSON text with invalid UTF-8 replaced, so the object {"a":1} and
  // the string "{\"a\":1}" give the same text.
  return data->dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> DuplicateSubmitGuard::admit(Record candidate) {
  // With a record at time 1000 and the same url and body, a candidate at 1500 is refused (500 <
  // 1000), while one at 2000 is admitted and replaces the record. Two absent bodies compare equal.
  if (sessionObj_ && sessionObj_->data == candidate.data &&
      candidate.time - sessionObj_->time < kIntervalMs && sessionObj_->url == candidate.url) {
    return sessionObj_->url;
  }
  sessionObj_ = std::move(candidate);
  return std::nullopt;
}

}  // namespace corvo::service
