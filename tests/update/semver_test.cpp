/*
 * Tests parseSemVer and SemVer ordering. Parsing must keep every part and print back the same
 * text, and it must reject malformed input with an error that quotes the input and names the
 * offending part. Versions are ordered by precedence first, with build metadata only breaking
 * ties.
 */
#include "host/semver.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace corvo::host {

// Failures show the version, not its bytes.
void PrintTo(const SemVer& v, std::ostream* out) { *out << v.toString(); }

namespace {

SemVer parsed(const std::string& text) {
  auto result = parseSemVer(text);
  EXPECT_TRUE(result.version.has_value()) << text << ": " << result.error;
  // A failed parse is recorded as a test failure but yields a default SemVer, so table loops keep
  // running past a bad case.
  return result.version.value_or(SemVer{});
}

TEST(SemVerParse, ReadsEveryPartAndWritesTheSameText) {
  // Pre-release identifiers may hold hyphens, several in a row as in x-y--z, and build identifiers
  // may keep leading zeros, as in 007.
  const SemVer v = parsed("1.22.333-alpha.0.x-y--z+build.007.Sha-1");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 22u);
  EXPECT_EQ(v.patch, 333u);
  EXPECT_EQ(v.preRelease, (std::vector<std::string>{"alpha", "0", "x-y--z"}));
  EXPECT_EQ(v.build, (std::vector<std::string>{"build", "007", "Sha-1"}));
  EXPECT_EQ(v.toString(), "1.22.333-alpha.0.x-y--z+build.007.Sha-1");
}

TEST(SemVerParse, AcceptsTheEdgesOfTheGrammar) {
  for (const char* text :
       {"0.0.0", "18446744073709551615.0.0", "1.0.0-0", "1.0.0-0a", "1.0.0-00a", "1.0.0-a+b",
        "1.0.0+001", "1.0.0+0.0", "1.0.0--", "1.0.0-99999999999999999999999"}) {
    EXPECT_EQ(parsed(text).toString(), text);
  }
}

TEST(SemVerParse, RejectsGarbageWithAReason) {
  struct Case {
    const char* text;
    const char* reason;  // a part of the error text
  };
  // 1.2.3-01 fails because a numeric pre-release identifier may not have a leading zero, though
  // 1.0.0+001 above is accepted; a bad character is quoted when printable and shown as a hex byte
  // otherwise.
  const Case cases[] = {
      {"", "empty"},
      {"1", "unexpected end"},
      {"1.2", "unexpected end"},
      {"1.2.", "unexpected end"},
      {"1.2.3.4", "'.'"},
      {"v1.2.3", "'v'"},
      {" 1.2.3", "' '"},
      {"1.2.3 ", "' '"},
      {"a.b.c", "'a'"},
      {"1.-2.3", "'-'"},
      {"01.2.3", "leading zero"},
      {"1.02.3", "leading zero"},
      {"1.2.03", "leading zero"},
      {"18446744073709551616.0.0", "too large"},
      {"1.2.99999999999999999999", "too large"},
      {"1.2.3-", "empty identifier"},
      {"1.2.3-a..b", "empty identifier"},
      {"1.2.3-a.", "empty identifier"},
      {"1.2.3-+b", "empty identifier"},
      {"1.2.3-01", "leading zero"},
      {"1.2.3-a_b", "'_'"},
      {"1.2.3-\xc3\xa9", "byte 0xc3"},
      {"1.2.3+", "empty identifier"},
      {"1.2.3+a..b", "empty identifier"},
      {"1.2.3+a+b", "'+'"},
      {"1.2.3+a b", "' '"},
      {"1.2.3\n", "byte 0x0a"},
  };
  for (const auto& c : cases) {
    auto result = parseSemVer(c.text);
    EXPECT_FALSE(result.version.has_value()) << '"' << c.text << '"';
    EXPECT_NE(result.error.find(c.reason), std::string::npos)
        << '"' << c.text << "\": " << result.error;
    // Every error must also contain the whole input text.
    EXPECT_NE(result.error.find(c.text), std::string::npos) << result.error;
  }
}

// Each version has lower precedence than every one after it.
TEST(SemVerOrder, FollowsThePrecedenceRules) {
  // The list encodes the rules: numeric fields compare as numbers (0.0.9 before 0.0.10), a
  // pre-release comes before its release, numeric identifiers before alphanumeric ones (1.0.0-10
  // before 1.0.0-1a), and a shorter identifier list before a longer one with the same start (alpha
  // before alpha.1).
  const std::vector<std::string> ascending = {"0.0.8",         "0.0.9",
                                              "0.0.10",        "0.1.0-beta",
                                              "0.1.0",         "0.9.0",
                                              "0.10.0",        "1.0.0-0",
                                              "1.0.0-2",       "1.0.0-10",
                                              "1.0.0-1a",      "1.0.0-alpha",
                                              "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                              "1.0.0-beta",    "1.0.0-beta.2",
                                              "1.0.0-beta.11", "1.0.0-rc.1",
                                              "1.0.0",         "1.0.1",
                                              "1.9.0",         "1.10.0",
                                              "2.0.0",         "10.0.0"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const SemVer a = parsed(ascending[i]);
      const SemVer b = parsed(ascending[j]);
      // Every ordered pair is compared, so i <=> j gives the expected sign, equality included when
      // i == j; comparePrecedence and operator<=> must agree here since none of these versions has
      // build metadata.
      EXPECT_EQ(comparePrecedence(a, b), i <=> j) << ascending[i] << " vs " << ascending[j];
      EXPECT_EQ(a <=> b, i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVerOrder, NumericIdentifiersCompareByValueWhateverTheirLength) {
  // Both identifiers are beyond 64-bit range, yet they must still compare by numeric value, so the
  // one with more digits is larger.
  EXPECT_LT(parsed("1.0.0-99999999999999999999"), parsed("1.0.0-100000000000000000000"));
  EXPECT_LT(parsed("1.0.0-alpha.9"), parsed("1.0.0-alpha.10"));
  EXPECT_LT(parsed("18446744073709551614.0.0"), parsed("18446744073709551615.0.0"));
}

TEST(SemVerOrder, BuildMetadataBreaksTiesOnlyAfterPrecedence) {
  struct Case {
    const char* lower;
    const char* higher;
    bool samePrecedence;
  };
  // comparePrecedence must treat each true pair as equal, while <, > and != still order them by
  // build metadata. The test requires all-digit identifiers to compare by number (2 before 10),
  // numeric before alphanumeric (10 before a), and otherwise by text, and 01 before 1 even though
  // both have the same value. When precedence differs, as in 1.0.0+zzz and 1.0.1+aaa, metadata has
  // no effect.
  const Case cases[] = {
      {"1.0.0", "1.0.0+1", true},           {"1.0.0+2", "1.0.0+10", true},
      {"1.0.0+01", "1.0.0+1", true},  // same value, different text: still not equal
      {"1.0.0+10", "1.0.0+a", true},        {"1.0.0+a", "1.0.0+a.b", true},
      {"1.0.0+abc", "1.0.0+abd", true},     {"1.0.0-alpha+zzz", "1.0.0-alpha.1+aaa", false},
      {"1.0.0-rc.1+999", "1.0.0+0", false}, {"1.0.0+zzz", "1.0.1+aaa", false},
  };
  for (const auto& c : cases) {
    const SemVer lo = parsed(c.lower), hi = parsed(c.higher);
    EXPECT_LT(lo, hi) << c.lower << " < " << c.higher;
    EXPECT_GT(hi, lo) << c.higher << " > " << c.lower;
    EXPECT_NE(lo, hi);
    EXPECT_EQ(comparePrecedence(lo, hi) == 0, c.samePrecedence) << c.lower << " " << c.higher;
  }
  // Identical text, build metadata included, compares equal.
  EXPECT_EQ(parsed("1.0.0-x+build.5"), parsed("1.0.0-x+build.5"));
}

}  // namespace
}  // namespace corvo::host
