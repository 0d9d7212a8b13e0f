/*
 * Tests parseRfc3339, whose result holds an optional time and an error text. Table cases check
 * that accepted timestamps give the expected UTC instant to the microsecond, and that rejected
 * ones leave the time empty with an error containing the given reason.
 */
#include "host/rfc3339.hpp"

#include <date/date.h>
#include <gtest/gtest.h>

namespace corvo::host {
namespace {

using namespace std::chrono;
using date::sys_days;
using Micros = sys_time<microseconds>;

// Builds a UTC instant from calendar fields; utc(1996, 12, 20, 0, 39, 57) adds 0 h 39 min 57 s to
// the start of that day.
Micros utc(int y, unsigned m, unsigned d, int hh, int mm, int ss, int us = 0) {
  return sys_days{date::year{y} / date::month{m} / date::day{d}} + hours(hh) + minutes(mm) +
         seconds(ss) + microseconds(us);
}

TEST(Rfc3339, ReadsTheInstantInUtc) {
  struct Case {
    const char* text;
    Micros expected;
  };
  // Offsets are subtracted: 16:39:57-08:00 plus 8 hours is 00:39:57 the next day, +00:20 turns
  // 12:00:27.87 into 11:40:27.87, and 23:59:59.999999+23:59 becomes 00:00:59.999999. Lower-case t
  // and z and a space separator are accepted, second 60 rolls into the next minute, and fraction
  // digits past six are dropped, so 123456789 gives 123456 µs.
  const Case cases[] = {
      {"1985-04-12T23:20:50.52Z", utc(1985, 4, 12, 23, 20, 50, 520000)},
      {"1996-12-19T16:39:57-08:00", utc(1996, 12, 20, 0, 39, 57)},
      {"2024-02-29T12:00:00+02:00", utc(2024, 2, 29, 10, 0, 0)},
      {"1937-01-01T12:00:27.87+00:20", utc(1937, 1, 1, 11, 40, 27, 870000)},
      {"2020-06-01t08:30:00z", utc(2020, 6, 1, 8, 30, 0)},
      {"2020-06-01 08:30:00Z", utc(2020, 6, 1, 8, 30, 0)},
      {"1990-12-31T23:59:60Z", utc(1991, 1, 1, 0, 0, 0)},
      {"2000-02-29T00:00:00.123456789Z", utc(2000, 2, 29, 0, 0, 0, 123456)},
      {"0000-01-01T00:00:00Z", utc(0, 1, 1, 0, 0, 0)},
      {"9999-12-31T23:59:59.999999+23:59", utc(9999, 12, 31, 0, 0, 59, 999999)},
  };
  for (const auto& c : cases) {
    auto result = parseRfc3339(c.text);
    // ASSERT stops at the first case without a time, so the dereference below never meets an empty
    // optional.
    ASSERT_TRUE(result.time.has_value()) << c.text << ": " << result.error;
    EXPECT_EQ(*result.time, c.expected) << c.text;
  }
}

TEST(Rfc3339, RejectsWithTheReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Syntax errors give a 1-based character position, as in "24-01-01" where character 3 is '-' but
  // a year digit is expected; input that runs out names what was expected instead. Range errors
  // name the field and value, with days checked against the month and leap year, as for
  // 2023-02-29.
  const Case cases[] = {
      {"", "unexpected end of input in the year"},
      {"2024-01-01", "unexpected end of input, expected 'T'"},
      {"2024-1-01T00:00:00Z", "expected a digit of the month at character 7"},
      {"24-01-01T00:00:00Z", "expected a digit of the year at character 3"},
      {"2024/01/01T00:00:00Z", "expected '-' after the year at character 5"},
      {"2024-01-01X00:00:00Z", "expected 'T' between date and time at character 11"},
      {"2024-01-01T00:00Z", "expected ':' after the minute at character 17"},
      {"2024-01-01T00:00:00", "expected 'Z' or a numeric offset"},
      {"2024-01-01T00:00:00+0200", "expected ':' in the offset"},
      {"2024-01-01T00:00:00 UTC", "expected 'Z' or a numeric offset at character 20"},
      {"2024-01-01T00:00:00.Z", "expected a digit of the fraction of a second"},
      {"2024-01-01T00:00:00Zjunk", "unexpected trailing input at character 21"},
      {"2024-13-01T00:00:00Z", "month 13 is out of range"},
      {"2024-00-01T00:00:00Z", "month 0 is out of range"},
      {"2023-02-29T00:00:00Z", "day 29 is out of range"},
      {"2024-04-31T00:00:00Z", "day 31 is out of range"},
      {"2024-01-00T00:00:00Z", "day 0 is out of range"},
      {"2024-01-01T24:00:00Z", "hour 24 is out of range"},
      {"2024-01-01T00:60:00Z", "minute 60 is out of range"},
      {"2024-01-01T00:00:61Z", "second 61 is out of range"},
      {"2024-01-01T00:00:00+24:00", "offset hour 24 is out of range"},
      {"2024-01-01T00:00:00-05:60", "offset minute 60 is out of range"},
      {"Tue, 15 Dec 2026 05:50:56 GMT", "expected a digit of the year at character 1"},
  };
  for (const auto& c : cases) {
    auto result = parseRfc3339(c.text);
    EXPECT_FALSE(result.time.has_value()) << c.text;
    // Only a substring match is needed, so the full message may carry more text around the reason.
    EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.text << ": " << result.error;
  }
}

}  // namespace
}  // namespace corvo::host
