/*
 * Turns each notice into one named event with a JSON payload and hands it to the sink. When the
 * sink is empty, every notice is dropped without error.
 */
#include "service/user_notices.hpp"

namespace corvo::service {

void UserNotices::emit(const char* event, Json payload) {
  if (sink_) sink_(event, std::move(payload));
}

void UserNotices::toast(const std::string& kind, const std::string& text, int durationMs) {
  emit("ui://toast", {{"kind", kind}, {"text", text}, {"duration", durationMs}});
}

void UserNotices::notifyError(const std::string& title) {
  emit("ui://notify", {{"kind", "error"}, {"title", title}});
}

void UserNotices::navigate(const std::string& path, Json query) {
  emit("ui://navigate", {{"path", path}, {"query", std::move(query)}});
}

}  // namespace corvo::service
