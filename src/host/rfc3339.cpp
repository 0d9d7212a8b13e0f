/*
 * Parses one RFC 3339 date-time into a UTC instant with microsecond precision, or into the reason
 * the text is rejected. A Scanner walks the text once, left to right, and holds the position and
 * the last error. parseRfc3339 drives it through the fixed-width date and time fields, an optional
 * fraction and the zone. Range checks on the date and time come only after the whole shape has
 * matched. Scanner failures return through failed(), which moves the Scanner's message out; range
 * errors are built directly by invalid().
 */
#include "host/rfc3339.hpp"

#include <date/date.h>

namespace corvo::host {

namespace {

using namespace std::chrono;

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Exactly `count` digits; RFC 3339 fixes every field's width.
  bool digits(int count, const char* field, int& out) {
    // out is reset so a partial field never keeps an earlier value; on failure pos_ stays at the
    // offending character, which where() reports one-based.
    out = 0;
    for (int i = 0; i < count; ++i) {
      if (pos_ >= text_.size()) return fail("unexpected end of input in the " + std::string(field));
      const char c = text_[pos_];
      if (c < '0' || c > '9')
        return fail("expected a digit of the " + std::string(field) + " at " + where());
      out = out * 10 + (c - '0');
      ++pos_;
    }
    return true;
  }

  // Consumes one character if it is any of accepted; "Tt " lets the date-time separator be T, t or
  // a space.
  bool literal(std::string_view accepted, const char* what) {
    if (pos_ >= text_.size()) return fail("unexpected end of input, expected " + std::string(what));
    if (accepted.find(text_[pos_]) == std::string_view::npos)
      return fail("expected " + std::string(what) + " at " + where());
    ++pos_;
    return true;
  }

  bool atEnd() const { return pos_ >= text_.size(); }
  // Callers must check atEnd() first, because peek() does not guard the index.
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }
  std::string where() const { return "character " + std::to_string(pos_ + 1); }

  bool fail(std::string why) {
    error_ = std::move(why);
    return false;
  }
  std::string& error() { return error_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

Rfc3339Parse parseRfc3339(std::string_view text) {
  Scanner in(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  auto failed = [&] { return Rfc3339Parse{std::nullopt, std::move(in.error())}; };
  auto invalid = [](std::string why) { return Rfc3339Parse{std::nullopt, std::move(why)}; };

  if (!in.digits(4, "year", year) || !in.literal("-", "'-' after the year") ||
      !in.digits(2, "month", month) || !in.literal("-", "'-' after the month") ||
      !in.digits(2, "day", day) || !in.literal("Tt ", "'T' between date and time") ||
      !in.digits(2, "hour", hour) || !in.literal(":", "':' after the hour") ||
      !in.digits(2, "minute", minute) || !in.literal(":", "':' after the minute") ||
      !in.digits(2, "second", second))
    return failed();

  microseconds fraction{0};
  if (!in.atEnd() && in.peek() == '.') {
    in.advance();
    int digit = 0;
    if (!in.digits(1, "fraction of a second", digit)) return failed();
    // The first fraction digit is worth 100000 microseconds and each further digit divides the
    // scale by ten, so ".25" gives 200000 + 50000 = 250000 microseconds.
    long long scale = 100'000;
    fraction = microseconds(digit * scale);
    while (!in.atEnd() && in.peek() >= '0' && in.peek() <= '9') {
      scale /= 10;  // digits past the microsecond add nothing
      fraction += microseconds((in.peek() - '0') * scale);
      in.advance();
    }
  }

  minutes offset{0};
  if (in.atEnd()) return invalid("unexpected end of input, expected 'Z' or a numeric offset");
  if (in.peek() == 'Z' || in.peek() == 'z') {
    in.advance();
  } else if (in.peek() == '+' || in.peek() == '-') {
    const bool west = in.peek() == '-';
    in.advance();
    int offHour = 0, offMinute = 0;
    if (!in.digits(2, "offset hour", offHour) || !in.literal(":", "':' in the offset") ||
        !in.digits(2, "offset minute", offMinute))
      return failed();
    // Offset fields are range-checked here; the date and time fields are checked only after the
    // trailing-input test below.
    if (offHour > 23) return invalid("offset hour " + std::to_string(offHour) + " is out of range");
    if (offMinute > 59)
      return invalid("offset minute " + std::to_string(offMinute) + " is out of range");
    offset = hours(offHour) + minutes(offMinute);
    if (west) offset = -offset;
  } else {
    return invalid("expected 'Z' or a numeric offset at " + in.where());
  }
  if (!in.atEnd()) return invalid("unexpected trailing input at " + in.where());

  const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                 date::day{static_cast<unsigned>(day)}};
  // The month is tested first so it gets its own message; ymd.ok() then catches day 0 and days
  // past the month's end, such as 2023-02-29.
  if (!ymd.month().ok()) return invalid("month " + std::to_string(month) + " is out of range");
  if (!ymd.ok())
    return invalid("day " + std::to_string(day) + " is out of range for the month " +
                   std::to_string(month) + " of " + std::to_string(year));
  if (hour > 23) return invalid("hour " + std::to_string(hour) + " is out of range");
  if (minute > 59) return invalid("minute " + std::to_string(minute) + " is out of range");
  // Second 60 passes and is simply added as seconds, so 23:59:60 lands on the next day's 00:00:00.
  if (second > 60) return invalid("second " + std::to_string(second) + " is out of range");

  // The local time minus its offset is UTC.
  const auto local = date::sys_days{ymd} + hours(hour) + minutes(minute) + seconds(second);
  // Example: 2024-01-01T01:30:00+01:30 is local 01:30 minus 90 minutes, which is 00:00 UTC; a '-'
  // offset was negated above, so it adds instead.
  return {local - offset + fraction, {}};
}

}  // namespace corvo::host
