#include "clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>
#include <stdexcept>

namespace kor::sandbox {
namespace {

int parse_offset(const std::string &text) {
  static const std::regex pattern(R"(([+-])(\d\d):(\d\d))");
  std::smatch m;
  if (!std::regex_match(text, m, pattern)) throw std::invalid_argument("offset must be ±hh:mm");
  const int hours = std::stoi(m[2]), minutes = std::stoi(m[3]);
  if (hours > 14 || minutes > 59) throw std::invalid_argument("offset out of range: " + text);
  return (m[1] == "-" ? -1 : 1) * (hours * 60 + minutes);
}

void check_date_time(const std::string &text) {
  static const std::regex pattern(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)([+-]\d\d:\d\d))");
  std::smatch m;
  if (!std::regex_match(text, m, pattern))
    throw std::invalid_argument("date-time must be yyyy-mm-ddThh:mm:ss±hh:mm: " + text);
  using namespace std::chrono;
  const year_month_day date{year{std::stoi(m[1])}, month{unsigned(std::stoi(m[2]))},
                            day{unsigned(std::stoi(m[3]))}};
  if (!date.ok() || std::stoi(m[4]) > 23 || std::stoi(m[5]) > 59 || std::stoi(m[6]) > 59)
    throw std::invalid_argument("no such date-time: " + text);
  parse_offset(m[7]);
}

}  // namespace

void Clock::set_fixed(const std::string &dhRecbto) {
  check_date_time(dhRecbto);
  std::lock_guard lock(mutex_);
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
  const std::time_t shifted = std::time(nullptr) + offset_minutes_ * 60;
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  char text[64];
  const int offset = offset_minutes_ < 0 ? -offset_minutes_ : offset_minutes_;
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                offset_minutes_ < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

}  // namespace kor::sandbox
