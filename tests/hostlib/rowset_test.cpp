// Rowset: column look-up by name (case-insensitive, the first of a repeated name) held against
// a plain scan, numbers read as from_chars reads them, and the reads that must fail.
#include "hostlib/rowset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kor {
namespace {

// Uppercases ASCII letters only, so the scan's case-insensitive comparison does not depend on the
// locale.
std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// column must return exactly what a linear case-insensitive scan returns: the first matching
// index, or -1.
TEST(Rowset, ColumnsFoundAsAScanFindsThem) {
  std::mt19937 rng(7);
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
  std::vector<std::string> names;
  // 400 random names of 1 to 14 characters; every fifth starts with "CD" so that many share a
  // prefix, and every seventh is lowercased.
  for (int i = 0; i < 400; ++i) {
    std::string n;
    for (int k = 1 + static_cast<int>(rng() % 14); k > 0; --k) n += letters[rng() % letters.size()];
    if (i % 5 == 0) n.replace(0, std::min<size_t>(2, n.size()), "CD");  // many names alike at the start
    if (i % 7 == 0) for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(n);
  }
  // Both repeats must resolve to the earlier index, not to their own position at the end.
  names.push_back(names[10]);           // a repeated name
  names.push_back(upper(names[14]));    // repeated in another case
  // An empty name is also a column, so it must be found like any other.
  names.push_back("");
  const Rowset r(names);
  auto scan = [&](const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (upper(names[i]) == upper(name)) return static_cast<int>(i);
    return -1;
  };
  for (const std::string& n : names) {
    EXPECT_EQ(r.column(n), scan(n)) << n;
    std::string lower = n;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(r.column(lower), scan(n)) << lower;
    // Appending "X" mostly gives absent names; the scan decides either way.
    EXPECT_EQ(r.column(n + "X"), scan(n + "X")) << n;
  }
  EXPECT_EQ(r.column(names[10]), 10);
  EXPECT_EQ(r.column(names[14]), 14);
  // A default-constructed Rowset has no columns, so every lookup gives -1.
  EXPECT_EQ(Rowset().column("CDFILIAL"), -1);
  // require throws out_of_range, and its message must name the missing column.
  try {
    r.require("NOT_A_COLUMN_NAME");
    ADD_FAILURE() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("NOT_A_COLUMN_NAME"), std::string::npos) << e.what();
  }
}

// What parse_number answered before it had a path of its own for plain decimals.
std::optional<double> reference(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // from_chars does not accept a leading plus, so one plus is dropped here; "+-1" still fails
  // because from_chars then sees a leading minus followed by a sign.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Rejects partial reads such as "12a", range errors such as "1e999", and inf or nan, which
  // from_chars reads by name.
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// parse_number must agree with reference on presence, value and zero sign. Since reference stops
// at a comma, texts such as "0,65" must give no value.
TEST(Rowset, NumbersReadAsFromCharsReadsThem) {
  std::vector<std::string> texts = {"0", "-0", "-0.0", "7.5", "0,65", "3.00", " 18 ", "+2.7", "+-1", "5.", ".5",
                                    "1e3", "inf", "nan", "-inf", "NaN", "infinity", "1e999", "-", "", "  ", "1.2.3", "0x10", "12a",
                                    "9007199254740992", "9007199254740993", "12345678901234567890",
                                    "0.1234567890123456789012", "0.12345678901234567890123", "00000000000000000001.5"};
  std::mt19937_64 rng(94000);
  const std::string chars = "0123456789.-+ e,";
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    // Odd iterations build plain decimals; even ones build random strings of digits, signs,
    // spaces, 'e', commas and points.
    if (i % 2) {  // plain decimals of every length
      const std::string digits = std::to_string(rng() % 100000000000000000ULL);
      // point is at least 1, so the integer part is never empty.
      const size_t point = 1 + rng() % digits.size();
      if (rng() % 3 == 0) t.push_back('-');
      t.append(digits, 0, point);
      if (point < digits.size()) {
        t.push_back('.');
        t.append(digits, point, std::string::npos);
      }
    } else {
      for (int k = 1 + static_cast<int>(rng() % 12); k > 0; --k) t += chars[rng() % chars.size()];
    }
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    const auto got = parse_number(t), want = reference(t);
    ASSERT_EQ(got.has_value(), want.has_value()) << "'" << t << "'";
    if (got) {
      ASSERT_EQ(*got, *want) << "'" << t << "'";
      ASSERT_EQ(std::signbit(*got), std::signbit(*want)) << "'" << t << "'";
    }
  }
}

TEST(Rowset, ReadsOfTheCurrentRow) {
  // The second cell of the first row is null; first() must be called before any cell is read.
  Rowset r = Rowset::table({"A", "B"}, {{"x", nullptr}, {"1.5", "oops"}});
  r.first();
  EXPECT_EQ(r.text(0), "x");
  EXPECT_EQ(r.text(1), "") << "null reads as empty";
  // A null cell reads as the number 0, as it reads as empty text.
  EXPECT_EQ(r.number(1), 0);
  EXPECT_THROW(r.text(2), std::out_of_range);
  EXPECT_THROW(r.text(-1), std::out_of_range);
  r.next();
  // The name lookup ignores case, so "a" finds column A; "oops" is not a number and throws.
  EXPECT_EQ(r.number("a"), 1.5);
  EXPECT_THROW(r.number("B"), std::invalid_argument);
  r.next();
  // next() past the last row sets eof, and reads after that throw out_of_range.
  EXPECT_TRUE(r.eof());
  EXPECT_THROW(r.text(0), std::out_of_range);
}

TEST(Rowset, IntegersOutsideLongLongAreRefusedBeforeAnyConversion) {
  struct Case {
    const char* text;
    std::optional<long long> value;
  };
  // 12.0 is accepted as 12, and -2^63 is accepted in plain or exponent form. 2^63 is one past the
  // largest long long and is refused, as are fractions, huge exponents, nan and inf.
  const Case cases[] = {
      {"12", 12},
      {"12.0", 12},
      {"-9223372036854775808", std::numeric_limits<long long>::min()},
      {"-9.223372036854775808e18", std::numeric_limits<long long>::min()},
      {"4611686018427387904.0", 4611686018427387904LL},
      {"9.223372036854775808e18", std::nullopt},  // 2^63: one past the largest
      {"9223372036854775808", std::nullopt},
      {"1e300", std::nullopt},
      {"-1e300", std::nullopt},
      {"12.5", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
  };
  for (const auto& c : cases) {
    Rowset r = Rowset::table({"N"}, {{c.text}});
    r.first();
    if (c.value) {
      EXPECT_EQ(*c.value, r.integer("N")) << c.text;
    } else {
      try {
        r.integer("N");
        ADD_FAILURE() << "accepted " << c.text;
      } catch (const BadCell& e) {
        EXPECT_EQ(e.column(), "N");
        EXPECT_EQ(e.value(), c.text);
        EXPECT_STREQ(e.what(), (std::string("column N: '") + c.text + "' is not an integer").c_str());
      }
    }
  }
}

}  // namespace
}  // namespace kor
