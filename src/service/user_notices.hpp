// What the request pipeline shows the user, as the events the view turns into a toast, a
// corner notification or a route change. Built on a plain event sink so that tests can
// record exactly what the view would receive.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/json.hpp"

namespace corvo::service {

using EventSink = std::function<void(std::string event, Json payload)>;

class UserNotices {
 public:
  // The kit's display time when none is given; sent explicitly so the view need not know it.
  static constexpr int kToastDefaultMs = 3000;

  explicit UserNotices(EventSink sink) : sink_(std::move(sink)) {}

  // "ui://toast" {kind, text, duration}
  void toast(const std::string& kind, const std::string& text, int durationMs = kToastDefaultMs);
  // "ui://notify" {kind: "error", title}: the kit's defaults for everything else.
  void notifyError(const std::string& title);
  // "ui://navigate" {path, query}
  void navigate(const std::string& path, Json query);

 private:
  void emit(const char* event, Json payload);
  EventSink sink_;
};

}  // namespace corvo::service
