// DateTime::format: every token, zero padding as "%0*d" pads, and values outside a field's
// width (an invalid date-time still formats as printf would).
#include "hostlib/datetime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kor {
namespace {

TEST(DateTimeFormat, TokensPaddedAsPrintfPads) {
  EXPECT_EQ((DateTime{2026, 12, 10, 9, 4, 5}.iso()), "2026-12-10T09:04:05");
  EXPECT_EQ((DateTime{2026, 1, 2, 23, 59, 0}.sql()), "2026-01-02 23:59:00");
  EXPECT_EQ((DateTime{7, 3, 4, 0, 0, 0}.date_iso()), "0007-03-04");
  EXPECT_EQ((DateTime{2026, 12, 10, 9, 4, 5}.format("dd/mm/yy hhnnss yyyy!")), "10/12/26 090405 2026!");
  // What the fields cannot hold in their width comes out as printf writes it.
  const DateTime odd{12345, -1, 100, -7, 0, 60};
  char expected[64];
  std::snprintf(expected, sizeof expected, "%0*d-%0*d-%0*dT%0*d:%0*d:%0*d", 4, 12345, 2, -1, 2, 100, 2, -7, 2, 0, 2, 60);
  EXPECT_EQ(odd.iso(), expected);
  EXPECT_EQ((DateTime{-5, 1, 1, 0, 0, 0}.format("yyyy yy")), "-005 -5");
}

}  // namespace
}  // namespace kor
