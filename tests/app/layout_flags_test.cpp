/*
 * Checks LayoutFlags through the callback it is built with. Each change is published as a JSON
 * object holding only the keys that changed, and setting a value it already holds publishes
 * nothing. The panel follows the width whenever the width actually changes.
 */
#include "app/layout_flags.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvo::app {
namespace {

TEST(LayoutFlags, WidthChangesDecideThePanelWhateverTheUserDidBefore) {
  std::vector<Json> published;
  LayoutFlags flags([&](const Json& changed) { published.push_back(changed); });
  EXPECT_FALSE(flags.isNarrow());
  EXPECT_TRUE(flags.asideOpen());

  // Going narrow closes the panel, and both keys go out together in one object, the first entry of
  // want.
  flags.setNarrow(true);
  EXPECT_FALSE(flags.asideOpen());
  flags.setAsideOpen(true);  // the user opens the drawer on a narrow window
  flags.setNarrow(true);     // no change of width: nothing happens
  EXPECT_TRUE(flags.asideOpen());
  flags.setAsideOpen(false);
  flags.setNarrow(false);  // widening opens the panel again
  EXPECT_TRUE(flags.asideOpen());

  const std::vector<Json> want = {
      {{"isNarrow", true}, {"asideOpen", false}},
      {{"asideOpen", true}},
      {{"asideOpen", false}},
      {{"isNarrow", false}, {"asideOpen", true}},
  };
  EXPECT_EQ(published, want);
}

TEST(LayoutFlags, RouteChangesArePublishedOnce) {
  int calls = 0;
  LayoutFlags flags([&](const Json&) { ++calls; });
  Json login = {{"path", "/login"}, {"query", Json::object()}};
  // The second identical route publishes nothing; the snapshot still holds it under "route".
  flags.setRoute(login);
  flags.setRoute(login);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(flags.snapshot().at("route"), login);
}

}  // namespace
}  // namespace corvo::app
