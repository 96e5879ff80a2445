#include "hostlib/calendar.h"

#include <stdexcept>

namespace kor {
namespace {

void require_valid(const DateTime& d) {
  if (!d.valid())
    throw std::invalid_argument("not a valid date: " + std::to_string(d.year) + "-" +
                                std::to_string(d.month) + "-" + std::to_string(d.day));
}

}  // namespace

DateTime PriDiaMes(const DateTime& date) {
  require_valid(date);
  return {date.year, date.month, 1, 0, 0, 0};
}

DateTime UltimoDiaMes(const DateTime& date) {
  require_valid(date);
  DateTime last{date.year, date.month, 31, 0, 0, 0};
  while (!last.valid()) --last.day;  // 30, 29 or 28
  return last;
}

}  // namespace kor
