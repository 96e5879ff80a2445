/*
 * Parses, checks and formats civil date-times, and supplies the package clock. parse reads fixed
 * character positions through read_int, then valid() rejects impossible dates such as 2023-02-29.
 * from_text turns parse's nullopt into an exception, and iso, sql and date_iso are fixed patterns
 * passed to format. now reads the local system time unless set_clock_for_tests has stored a
 * function in the one process-wide pointer.
 */
#include "hostlib/datetime.h"

#include <charconv>
#include <ctime>
#include <stdexcept>

namespace kor {
namespace {

// Only ASCII digits pass, so a sign or blank fails the field. A field running past the end also
// returns false. The from_chars result is not checked because at most four digits always fit an
// int.
bool read_int(std::string_view s, size_t pos, size_t len, int& out) {
  if (pos + len > s.size()) return false;
  auto first = s.data() + pos, last = first + len;
  for (auto p = first; p != last; ++p)
    if (*p < '0' || *p > '9') return false;
  std::from_chars(first, last, out);
  return true;
}

// Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12. valid() checks the month before calling, and && short-circuits.
int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Null means the system clock.
DateTime (*test_clock)() = nullptr;

}  // namespace

// "2024-02-29 13:05" gives 13:05:00 and a date alone gives 00:00:00. Anything past the seconds,
// from index 19 on, is never read.
std::optional<DateTime> DateTime::parse(std::string_view s) {
  DateTime d;
  if (!read_int(s, 0, 4, d.year) || s.size() < 10 || s[4] != '-' || !read_int(s, 5, 2, d.month) ||
      s[7] != '-' || !read_int(s, 8, 2, d.day))
    return std::nullopt;
  if (s.size() > 10) {
    if ((s[10] != 'T' && s[10] != ' ') || !read_int(s, 11, 2, d.hour) || s.size() < 16 ||
        s[13] != ':' || !read_int(s, 14, 2, d.minute))
      return std::nullopt;
    // Seconds are optional, but a character after the minutes must be ':' followed by two digits.
    if (s.size() > 16 && (s[16] != ':' || !read_int(s, 17, 2, d.second))) return std::nullopt;
  }
  if (!d.valid()) return std::nullopt;
  return d;
}

DateTime DateTime::from_text(std::string_view text) {
  auto d = parse(text);
  if (!d) throw std::invalid_argument("'" + std::string(text) + "' is not a valid date-time");
  return *d;
}

bool DateTime::valid() const {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= days_in_month(year, month) && hour >= 0 && hour < 24 && minute >= 0 &&
         minute < 60 && second >= 0 && second < 60;
}

// Tokens are tried longest first, so "yyyy" wins over "yy". 2024-03-07 with "dd/mm/yy" gives
// "07/03/24". Minutes are "nn" because "mm" is the month.
std::string DateTime::format(std::string_view p) const {
  std::string out;
  char buf[8];
  auto put = [&](int v, int width) {
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    out += buf;
  };
  for (size_t i = 0; i < p.size();) {
    auto rest = p.substr(i);
    if (rest.starts_with("yyyy")) put(year, 4), i += 4;
    else if (rest.starts_with("yy")) put(year % 100, 2), i += 2;
    else if (rest.starts_with("mm")) put(month, 2), i += 2;
    else if (rest.starts_with("dd")) put(day, 2), i += 2;
    else if (rest.starts_with("hh")) put(hour, 2), i += 2;
    else if (rest.starts_with("nn")) put(minute, 2), i += 2;
    else if (rest.starts_with("ss")) put(second, 2), i += 2;
    else out += p[i++];
  }
  return out;
}

std::string DateTime::iso() const { return format("yyyy-mm-ddThh:nn:ss"); }
std::string DateTime::sql() const { return format("yyyy-mm-dd hh:nn:ss"); }
std::string DateTime::date_iso() const { return format("yyyy-mm-dd"); }

DateTime now() {
  if (test_clock) return test_clock();
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void set_clock_for_tests(DateTime (*clock)()) { test_clock = clock; }

}  // namespace kor
