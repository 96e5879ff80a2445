/*
 * Reads and writes the authority's date-time text, yyyy-mm-ddThh:mm:ss±hh:mm. shaped, parse_offset
 * and check_date_time validate text before epoch_seconds converts it or Clock::set_fixed stores
 * it. Clock::now returns either the stored instant or the current system time shifted into the set
 * offset, and a mutex guards both settings across threads.
 */
#include "clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <stdexcept>

namespace kor::sandbox {
namespace {

// True when `text` has the shape of `pattern`, where '9' stands for a digit.
bool shaped(const std::string &text, const char *pattern) {
  const std::string p = pattern;
  if (text.size() != p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] == '9' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != p[i]) return false;
  return true;
}

// Callers check the shape first, so the slice holds only digits and stoi does not throw.
int number(const std::string &text, size_t pos, size_t len) { return std::stoi(text.substr(pos, len)); }

int parse_offset(const std::string &text) {
  if (text.empty() || (text[0] != '+' && text[0] != '-') || !shaped(text.substr(1), "99:99"))
    throw std::invalid_argument("offset must be ±hh:mm");
  const int hours = number(text, 1, 2), minutes = number(text, 4, 2);
  // Hours up to 14 pass. "+05:30" gives 330 minutes and "-03:00" gives -180.
  if (hours > 14 || minutes > 59) throw std::invalid_argument("offset out of range: " + text);
  return (text[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

void check_date_time(const std::string &text) {
  if (text.size() != 25 || !shaped(text.substr(0, 19), "9999-99-99T99:99:99"))
    throw std::invalid_argument("date-time must be yyyy-mm-ddThh:mm:ss±hh:mm: " + text);
  using namespace std::chrono;
  const year_month_day date{year{number(text, 0, 4)}, month{unsigned(number(text, 5, 2))},
                            day{unsigned(number(text, 8, 2))}};
  // date.ok() rejects days a month lacks, such as 2023-02-29; second 60 is refused too.
  if (!date.ok() || number(text, 11, 2) > 23 || number(text, 14, 2) > 59 || number(text, 17, 2) > 59)
    throw std::invalid_argument("no such date-time: " + text);
  try {
    parse_offset(text.substr(19));
  } catch (const std::invalid_argument &) {
    throw std::invalid_argument("date-time must be yyyy-mm-ddThh:mm:ss±hh:mm: " + text);
  }
}

}  // namespace

long long epoch_seconds(const std::string &date_time) {
  check_date_time(date_time);
  using namespace std::chrono;
  const year_month_day date{year{number(date_time, 0, 4)},
                            month{unsigned(number(date_time, 5, 2))},
                            day{unsigned(number(date_time, 8, 2))}};
  const long long days = sys_days(date).time_since_epoch().count();
  const long long local = days * 86400 + number(date_time, 11, 2) * 3600LL +
                          number(date_time, 14, 2) * 60LL + number(date_time, 17, 2);
  // Subtracting the offset turns local time into UTC. For example, "2024-01-01T00:00:00-03:00" is
  // local 1704067200 minus (-180*60), which is 1704078000.
  return local - parse_offset(date_time.substr(19)) * 60LL;
}

void Clock::set_fixed(const std::string &dhRecbto) {
  check_date_time(dhRecbto);
  std::lock_guard lock(mutex_);
  // The text is stored as given, offset included, and now() returns it unchanged until set_system.
  fixed_ = dhRecbto;
}

void Clock::set_system(const std::string &offset) {
  const int minutes = parse_offset(offset);
  std::lock_guard lock(mutex_);
  fixed_.reset();
  offset_minutes_ = minutes;
}

std::string Clock::now() const {
  std::lock_guard lock(mutex_);
  if (fixed_) return *fixed_;
  // Adding the offset to UTC before gmtime_r yields that offset's wall-clock fields, which the
  // printed suffix then names.
  const std::time_t shifted = std::time(nullptr) + offset_minutes_ * 60;
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  char text[64];
  // The sign is printed on its own, so only the magnitude is split; -180 prints as "-03:00".
  const int offset = offset_minutes_ < 0 ? -offset_minutes_ : offset_minutes_;
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                offset_minutes_ < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

}  // namespace kor::sandbox
