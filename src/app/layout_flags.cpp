/*
 * Each setter ignores a value equal to the current one; otherwise it publishes only the changed
 * fields to the listener.
 */
#include "app/layout_flags.hpp"

namespace corvo::app {

void LayoutFlags::publish(Json changed) {
  // Nothing is published for an empty change or when no listener is set.
  if (!changed.empty() && onChange_) onChange_(changed);
}

void LayoutFlags::setNarrow(bool narrow) {
  if (narrow == isNarrow_) return;
  isNarrow_ = narrow;
  Json changed = {{"isNarrow", isNarrow_}};
  // Narrowing closes the panel and widening opens it; asideOpen joins the event only when it
  // actually flips.
  if (asideOpen_ != !narrow) {
    asideOpen_ = !narrow;
    changed["asideOpen"] = asideOpen_;
  }
  publish(std::move(changed));
}

void LayoutFlags::setAsideOpen(bool open) {
  if (open == asideOpen_) return;
  asideOpen_ = open;
  publish({{"asideOpen", asideOpen_}});
}

void LayoutFlags::setRoute(Json route) {
  if (route == route_) return;
  route_ = std::move(route);
  publish({{"route", route_}});
}

Json LayoutFlags::snapshot() const {
  return {{"isNarrow", isNarrow_},
          {"asideOpen", asideOpen_},
          {"route", route_},
          {"homepage", homepage_}};
}

}  // namespace corvo::app
