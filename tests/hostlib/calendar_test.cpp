#include "hostlib/calendar.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kor {
namespace {

TEST(CalendarTest, MonthBoundaries) {
  struct Case {
    const char* date;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"2024-02-15T13:45:10", "2024-02-01T00:00:00", "2024-02-29T00:00:00"},  // leap year
      {"2023-02-28T23:59:59", "2023-02-01T00:00:00", "2023-02-28T00:00:00"},
      {"1900-02-10", "1900-02-01T00:00:00", "1900-02-28T00:00:00"},  // divisible by 100
      {"2000-02-10", "2000-02-01T00:00:00", "2000-02-29T00:00:00"},  // divisible by 400
      {"2024-04-01", "2024-04-01T00:00:00", "2024-04-30T00:00:00"},
      {"2024-12-31T08:00:00", "2024-12-01T00:00:00", "2024-12-31T00:00:00"},
      {"2025-01-20", "2025-01-01T00:00:00", "2025-01-31T00:00:00"},
  };
  for (const auto& c : cases) {
    const auto d = DateTime::from_text(c.date);
    EXPECT_EQ(c.first, PriDiaMes(d).iso()) << c.date;
    EXPECT_EQ(c.last, UltimoDiaMes(d).iso()) << c.date;
  }
}

TEST(CalendarTest, RefusesAnInvalidDate) {
  const DateTime bad{2024, 13, 1};
  EXPECT_THROW(PriDiaMes(bad), std::invalid_argument);
  EXPECT_THROW(UltimoDiaMes(bad), std::invalid_argument);
}

}  // namespace
}  // namespace kor
