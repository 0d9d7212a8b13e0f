// The window-wide layout flags (narrow window, side panel open) and the current route: state
// the page reports and the stores read, mirrored back to the page as "state://frame" events.
#pragma once

#include <functional>
#include <string>

#include "host/json.hpp"

namespace corvo::app {

class LayoutFlags {
 public:
  // Receives the changed fields, e.g. {"isNarrow": true, "asideOpen": false}.
  using ChangeListener = std::function<void(const Json& changed)>;

  // `homepage` is the installation's product homepage, which the update notice opens; it
  // never changes while the program runs and travels with the frame state.
  explicit LayoutFlags(ChangeListener onChange, std::string homepage = "")
      : onChange_(std::move(onChange)), homepage_(std::move(homepage)) {}

  bool isNarrow() const { return isNarrow_; }
  bool asideOpen() const { return asideOpen_; }
  const Json& route() const { return route_; }

  // A change of width decides the panel, whatever the user did before.
  void setNarrow(bool narrow);
  void setAsideOpen(bool open);
  void setRoute(Json route);

  Json snapshot() const;

 private:
  void publish(Json changed);

  // A start in the default 1000 x 700 window is wide with the panel open.
  bool isNarrow_ = false;
  bool asideOpen_ = true;
  Json route_ = {{"path", "/"}, {"query", Json::object()}};
  ChangeListener onChange_;
  std::string homepage_;
};

}  // namespace corvo::app
