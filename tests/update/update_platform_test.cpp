/*
 * Tests the update platform: buildPlatform must name this Linux machine, key joins target and arch
 * with a hyphen, and expandUpdateAddress replaces the {{target}}, {{arch}} and {{current_version}}
 * placeholders in an update address.
 */
#include "host/update_platform.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

namespace corvo::host {
namespace {

TEST(UpdatePlatform, IsThisLinuxMachine) {
  const UpdatePlatform platform = buildPlatform();
  EXPECT_EQ(platform.target, "linux");
  // Tests run natively, so the architecture of the build is the machine's.
  struct utsname name {};
  // uname fills `machine` with the running machine's architecture name, such as x86_64.
  ASSERT_EQ(::uname(&name), 0);
  EXPECT_EQ(platform.arch, name.machine);
  EXPECT_EQ(platform.key(), std::string("linux-") + name.machine);
}

TEST(UpdatePlatform, KeyJoinsTargetAndArch) {
  EXPECT_EQ((UpdatePlatform{"windows", "x86_64"}.key()), "windows-x86_64");
}

TEST(UpdatePlatform, ExpandsEveryPlaceholder) {
  const UpdatePlatform linux{"linux", "aarch64"};
  struct Case {
    const char* address;
    const char* expanded;
  };
  // Only exact, space-free names in double braces are replaced; malformed ones and the unknown
  // {{version}} stay as written. In "{{{{arch}}}}" only the inner match is replaced, which leaves
  // "{{aarch64}}".
  const Case cases[] = {
      {"https://u.example/desktop/update.json", "https://u.example/desktop/update.json"},
      {"https://u.example/{{target}}/{{arch}}/{{current_version}}/update.json",
       "https://u.example/linux/aarch64/0.0.9/update.json"},
      {"https://u.example/u?t={{target}}&t2={{target}}&v={{current_version}}",
       "https://u.example/u?t=linux&t2=linux&v=0.0.9"},
      {"https://u.example/{{target}}{{arch}}", "https://u.example/linuxaarch64"},
      {"https://u.example/{{target}/{arch}}/{{ arch }}/{{version}}",
       "https://u.example/{{target}/{arch}}/{{ arch }}/{{version}}"},
      {"https://u.example/{{{{arch}}}}", "https://u.example/{{aarch64}}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expandUpdateAddress(c.address, "0.0.9", linux), c.expanded);
  }
  // A value that looks like a placeholder is not expanded a second time.
  EXPECT_EQ(expandUpdateAddress("{{target}}-{{arch}}", "0.0.9", {"{{arch}}", "x"}), "{{arch}}-x");
}

}  // namespace
}  // namespace corvo::host
