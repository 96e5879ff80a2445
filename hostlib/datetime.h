// Civil date-times as the host and the database see them: local, no time zone.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace kor {

struct DateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;

  auto operator<=>(const DateTime&) const = default;

  // "yyyy-mm-ddThh:nn:ss"; also accepts a space for 'T', a date alone, and fractional
  // seconds or an offset after the seconds (ignored). nullopt when it is not a date.
  static std::optional<DateTime> parse(std::string_view text);
  // Like parse, but throws std::invalid_argument naming the text.
  static DateTime from_text(std::string_view text);

  std::string iso() const;  // "yyyy-mm-ddThh:nn:ss"
  std::string sql() const;  // "yyyy-mm-dd hh:nn:ss", the form bound to queries
  std::string date_iso() const;  // "yyyy-mm-dd"
  // Formats with the tokens yyyy, yy, mm, dd, hh, nn, ss; other characters are copied.
  std::string format(std::string_view pattern) const;

  bool valid() const;
  DateTime date_only() const { return {year, month, day, 0, 0, 0}; }
};

// The clock of the package: the system's local time unless a test sets another.
DateTime now();
// Replaces the clock (nullptr restores the system's); for tests.
void set_clock_for_tests(DateTime (*clock)());

}  // namespace kor
