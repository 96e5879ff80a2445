/*
 * Tests the decimal rounding, formatting and parsing functions from hostlib/rounding.h against
 * hand-picked values whose doubles lie just off the decimal that was written, so each expectation
 * fixes the decimal answer rather than the binary one. The locale-sensitive tests belong to the
 * parameterized NumbersTest suite. Its SetUp switches both the C and the C++ global locale, and
 * its TearDown restores "C", so every case also runs with a comma decimal mark. Two randomized
 * tests then require RoundDec, RoundABNT, Trunc2 and FormatDecimal to match rounding_general's
 * Round and Format bit for bit, including the sign of zero, and ParseDecimal to match
 * std::from_chars.
 */
#include "hostlib/rounding.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostlib/rounding_general.h"

namespace kor {
namespace {

// Most cases below are values whose binary form lies just below or above the decimal that
// was written, where rounding the binary value gives the wrong cent.
struct RoundCase {
  // Input value, often a literal or a product whose double sits just off the decimal it stands
  // for.
  double v;
  // Places kept after the point; a negative count rounds left of it, so 1250 with -2 keeps
  // hundreds.
  int decimals;
  // Compared with EXPECT_EQ, so the result must be this exact double, not merely close to it.
  double expected;
  // Printed only when a case fails; empty when nothing about the case needs saying.
  const char* note;
};

// Every test runs once in the "C" locale and once in a locale whose decimal mark is a comma;
// nothing may change.
class NumbersTest : public testing::TestWithParam<const char*> {
 protected:
  // The C locale is set first, and a missing name skips the test before the C++ locale is touched;
  // the mark actually in force is then read back for the guard test.
  void SetUp() override {
    const char* name = GetParam();
    // setlocale returns null for a locale that is not installed, so machines without pt_BR skip
    // these tests instead of failing them.
    if (!std::setlocale(LC_ALL, name)) GTEST_SKIP() << "locale " << name << " is not installed";
    try {
      // The std::locale constructor throws runtime_error for a name it cannot load, even after
      // setlocale accepted that name.
      std::locale::global(std::locale(name));
    } catch (const std::runtime_error&) {
      GTEST_SKIP() << "C++ locale " << name << " is not available";
    }
    // First character of the C library's decimal_point string: '.' under "C" and ',' under pt_BR.
    decimal_point_ = *std::localeconv()->decimal_point;
  }
  // Both locales are reset so a comma mark cannot leak into the non-parameterized Numbers tests
  // that run later.
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
  }
  // Starts as '.' so the field holds a sensible value even when SetUp skips early.
  char decimal_point_ = '.';
};

TEST_P(NumbersTest, LocaleIsTheOneAsked) {
  // Guards the other tests: under pt_BR they really run with a comma decimal mark.
  EXPECT_EQ(std::string(GetParam()) == "C" ? '.' : ',', decimal_point_);
}

// RoundDec rounds half away from zero on the written decimal: 1.005 is stored as 1.00499999...,
// yet it must give 1.01, and -2.5 at 0 places gives -3.
TEST_P(NumbersTest, RoundDecRoundsTheWrittenDecimalHalfUp) {
  const RoundCase cases[] = {
      {1.005, 2, 1.01, "binary 1.00499999..."},
      {1.015, 2, 1.02, "binary 1.01499999..."},
      {0.285, 2, 0.29, "binary 0.28499999..."},
      {8.325, 2, 8.33, "binary 8.32499999..."},
      {2.675, 2, 2.68, ""},
      {-1.005, 2, -1.01, "negative halves go away from zero"},
      {0.7 * 3, 2, 2.1, "2.0999999999999996"},
      {1.0049, 2, 1.0, ""},
      {0.005, 2, 0.01, ""},
      {0.004, 2, 0.0, ""},
      {1234.5, 0, 1235.0, ""},
      {-2.5, 0, -3.0, ""},
      {1250.0, -2, 1300.0, "negative decimals round to hundreds"},
      {99.995, 2, 100.0, "carry into a new digit"},
      {0.123456789012, 10, 0.1234567890, ""},
  };
  // The failure message carries the value, the place count and the note, so a failure identifies
  // its case.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, RoundDec(c.v, c.decimals)) << c.v << " to " << c.decimals << " " << c.note;
}

// RoundABNT sends a 5 that is exactly the last remaining digit to the even neighbour: 2.665 gives
// 2.66 because 6 is even, 2.675 gives 2.68 because 7 is odd, and 1.005 gives 1.00 because 0 is
// even. A 5 followed by any non-zero digit always rounds up, and the tie is judged on the written
// decimal, not on the binary above or below it.
TEST_P(NumbersTest, RoundABNTMakesAnExactHalfEven) {
  const RoundCase cases[] = {
      {2.675, 2, 2.68, "5 alone after an odd 7: up (binary 2.67499999...)"},
      {2.665, 2, 2.66, "5 alone after an even 6: kept (binary 2.66500000...04)"},
      {1.165, 2, 1.16, "binary 1.16500000...04"},
      {1.005, 2, 1.00, "0 is even"},
      {1.015, 2, 1.02, ""},
      {3 * 0.455, 2, 1.36, "a product that should be exactly 1.365"},
      {2.6651, 2, 2.67, "5 followed by a non-zero digit: up"},
      {2.66500001, 2, 2.67, ""},
      {2.6749, 2, 2.67, "below 5: kept"},
      {2.676, 2, 2.68, "above 5: up"},
      {0.125, 2, 0.12, ""},
      {0.135, 2, 0.14, ""},
      {-2.665, 2, -2.66, "negatives mirror positives"},
      {-2.675, 2, -2.68, ""},
      {0.5, 0, 0.0, ""},
      {1.5, 0, 2.0, ""},
      {2.5, 0, 2.0, ""},
      {1245.0, -1, 1240.0, "tens"},
      {1235.0, -1, 1240.0, ""},
      {1234.5, -1, 1230.0, ""},
      {1250.0, -2, 1200.0, "hundreds"},
      {1350.0, -2, 1400.0, ""},
      {9.995, 2, 10.0, "carry into a new digit"},
  };
  // Same reporting as the RoundDec loop, so a failing case shows its own note.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, RoundABNT(c.v, c.decimals)) << c.v << " to " << c.decimals << " " << c.note;
}

// Trunc2 cuts the written decimal to two places toward zero. For 4.35, scaling by 100 gives
// 434.99999999999994, and cutting that would give 4.34, yet 4.35 is expected; 0.7 * 3 likewise
// reads as 2.1.
TEST_P(NumbersTest, Trunc2CutsTheWrittenDecimal) {
  struct Case {
    double v, expected;
    const char* note;
  };
  const Case cases[] = {
      {0.7 * 3, 2.10, "2.0999999999999996"},
      {1.15, 1.15, "binary 1.14999999..."},
      {4.35, 4.35, "x100 is 434.99999999999994"},
      {0.29 * 3, 0.87, "0.8699999999999999"},
      {1.13 * 100 / 100, 1.13, ""},
      {8.2, 8.2, ""},
      {2.5 * 3.99, 9.97, "9.975000000000001"},
      {19.99 * 3, 59.97, ""},
      {-1.239, -1.23, "towards zero"},
      {0.001, 0.0, ""},
      {123456.789, 123456.78, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, Trunc2(c.v)) << c.v << " " << c.note;
}

// -0.0 equals 0.0 under ==, so signbit is checked to confirm that a negative input rounding or
// cutting to zero gives +0.0. Infinity passes unchanged through RoundDec, and NaN through Trunc2.
TEST_P(NumbersTest, ZeroResultsArePositiveAndSpecialValuesPass) {
  EXPECT_FALSE(std::signbit(RoundDec(-0.001, 2)));
  EXPECT_FALSE(std::signbit(Trunc2(-0.009)));
  EXPECT_FALSE(std::signbit(RoundABNT(-0.0, 2)));
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(inf, RoundDec(inf, 2));
  EXPECT_TRUE(std::isnan(Trunc2(std::nan(""))));
}

TEST_P(NumbersTest, FormatDecimalWritesHalfUpWithAPoint) {
  struct Case {
    double v;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {2.675, 2, "2.68"},
      {0.125, 2, "0.13"},
      {1.005, 2, "1.01"},
      {1234.5, 2, "1234.50"},
      {0.0, 2, "0.00"},
      {-0.0, 2, "0.00"},
      {-0.001, 2, "0.00"},
      {-0.005, 2, "-0.01"},
      {-1234.567, 2, "-1234.57"},
      {1234567.891, 2, "1234567.89"},
      {0.07, 4, "0.0700"},
      {12.5, 4, "12.5000"},
      {1.23456789012, 10, "1.2345678901"},
      {9.995, 2, "10.00"},
      {999.9999, 2, "1000.00"},
      {1e-7, 2, "0.00"},
      {0.5, 0, "1"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {1e20, 2, "100000000000000000000.00"},
      {0.7 * 3, 2, "2.10"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, FormatDecimal(c.v, c.decimals)) << c.v;
}

// A value written with more than 15 significant digits keeps them, and an integer above
// 10^15 is not changed; a value within two units in the last place of a 15-digit decimal
// is that decimal (a product's error), one farther is not.
TEST_P(NumbersTest, DigitsBeyondFifteenAreKept) {
  struct Case {
    double v;
    int decimals;
    const char* text;
  };
  const double near = 0.29 * 3;  // 0.87 less one unit in the last place
  // 4503599627370495.5 keeps its half at one place and rounds up to ...496 at none. The literal
  // 123456789012345678.0 is stored as the nearest double, 123456789012345680, and that is what is
  // printed. Two steps below 0.87 still prints "0.87", while three steps below is printed as its
  // own value.
  const Case cases[] = {
      {12345678901234.56, 2, "12345678901234.56"},
      {-12345678901234.56, 2, "-12345678901234.56"},
      {1234567890123.456, 3, "1234567890123.456"},
      {0.1234567890123456, 16, "0.1234567890123456"},
      {1234567890123456.0, 0, "1234567890123456"},
      {1234567890123456.0, 2, "1234567890123456.00"},
      {9007199254740993.0, 0, "9007199254740992"},  // 2^53 + 1 is read as 2^53
      {4503599627370495.5, 1, "4503599627370495.5"},
      {4503599627370495.5, 0, "4503599627370496"},
      {123456789012345678.0, 0, "123456789012345680"},
      {near, 2, "0.87"},
      {std::nextafter(std::nextafter(0.87, 0.0), 0.0), 2, "0.87"},
      {std::nextafter(std::nextafter(std::nextafter(0.87, 0.0), 0.0), 0.0), 16, "0.8699999999999997"},
      {2.675, 2, "2.68"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, FormatDecimal(c.v, c.decimals)) << c.text;
  // A 16-digit value with two decimals comes back unchanged from each rounding function.
  EXPECT_EQ(12345678901234.56, RoundDec(12345678901234.56, 2));
  EXPECT_EQ(12345678901234.56, RoundABNT(12345678901234.56, 2));
  EXPECT_EQ(12345678901234.56, Trunc2(12345678901234.56));
  EXPECT_EQ(1234567890123456.0, RoundDec(1234567890123456.0, 2));
  // One step below 0.87 counts as 0.87 and cuts to 0.87; three steps below counts as below, so it
  // cuts to 0.86.
  EXPECT_EQ(0.87, Trunc2(near));
  EXPECT_EQ(0.86, Trunc2(std::nextafter(std::nextafter(std::nextafter(0.87, 0.0), 0.0), 0.0)));
}

// The comma variant replaces the point only; with zero places no mark is written at all.
TEST_P(NumbersTest, FormatDecimalCommaWritesAComma) {
  EXPECT_EQ("1234,50", FormatDecimalComma(1234.5, 2));
  EXPECT_EQ("0,13", FormatDecimalComma(0.125, 2));
  EXPECT_EQ("7", FormatDecimalComma(7.0, 0));
}

// NaN, infinity and a negative place count throw invalid_argument, although the Round functions do
// accept negative places.
TEST_P(NumbersTest, FormatDecimalRefusesWhatItCannotWrite) {
  EXPECT_THROW(FormatDecimal(std::nan(""), 2), std::invalid_argument);
  EXPECT_THROW(FormatDecimal(std::numeric_limits<double>::infinity(), 2), std::invalid_argument);
  EXPECT_THROW(FormatDecimal(1.0, -1), std::invalid_argument);
}

// ParseDecimal accepts a comma or a point as the mark, surrounding spaces, a leading plus, a mark
// with no digits on one side, an exponent in either case, and leading zeros.
TEST_P(NumbersTest, ParseDecimalTakesCommaOrPoint) {
  struct Case {
    const char* text;
    double v;
  };
  const Case cases[] = {{"1,65", 1.65}, {"1.65", 1.65}, {" -3 ", -3.0}, {"+.5", 0.5},
                        {"5.", 5.0},    {"2e3", 2000.0}, {"1,5E-2", 0.015}, {"0", 0.0},
                        {"0012,30", 12.3}};
  for (const auto& c : cases) EXPECT_EQ(c.v, ParseDecimal(c.text)) << c.text;
}

// Rejected: thousands separators, a second mark, trailing letters, the names nan and inf, a
// doubled sign, an exponent or mark with no digits, hex, and an inner space.
TEST_P(NumbersTest, ParseDecimalRefusesWhatIsNotANumber) {
  for (const char* text : {"", "  ", "abc", "1.234,56", "1,2,3", "1.65x", "nan", "inf", "--1",
                           "e5", ".", "1e", "0x10", "1 000"}) {
    try {
      ParseDecimal(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const std::invalid_argument& e) {
      // The message must quote the rejected text in single quotes, so the empty input must show
      // ''.
      EXPECT_NE(std::string::npos, std::string(e.what()).find(std::string("'") + text + "'"))
          << e.what();
    }
  }
  // A well-formed number too large for a double throws out_of_range rather than invalid_argument.
  EXPECT_THROW(ParseDecimal("1e999"), std::out_of_range);
}

// Most values take an exact integer path; each must give, bit for bit, what the general path
// (print the decimal the value reads as, round those digits) gives: stored decimals of every length, binary
// products and quotients, halves at the rounding place and at the 15th digit, both sides of
// each power of ten and of the path's range, and zeros of both signs.
TEST(Numbers, ExactPathAgreesWithGeneralPath) {
  // A fixed seed makes any failure reproducible, and the failure messages print the input in
  // hexfloat so it can be recreated exactly.
  std::mt19937_64 rng(94000);
  std::vector<double> values = {0.0, -0.0, 0.7 * 3, 2.675, 1.005, -1.005, 0.165, 9.975, 2.5 * 3.99, 59.9 * 0.355,
                                99999.9999999999, 1e14, 123456789012345.5, 12345678901234.25, 0.5, 1.5, 2.5,
                                1e-8, 1e15, 999999999999999.9, 0.0099999999, 0.005, -0.004, 1e-12, 5e-324, 1e300};
  for (int k = -10; k <= 16; ++k) {
    const double p = std::pow(10.0, k);
    // Each power of ten from 1e-10 to 1e16 is added with its neighbours one step below and above,
    // and with 5p and 4.5p, which are halves at some rounding place.
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), 5 * p, 4.5 * p});
  }
  for (int i = 0; i < 40000; ++i) {
    // digits is below 10^15; taking it modulo 10^(1..15) gives an integer of up to 15 digits,
    // which is divided by 10^places. For example, 123456789 mod 10^5 is 56789, and 3 places make
    // that 56.789.
    const int places = static_cast<int>(rng() % 16);
    const auto digits = static_cast<long long>(rng() % 1000000000000000ULL);
    const double stored = static_cast<double>(digits % static_cast<long long>(std::pow(10.0, 1 + rng() % 15))) /
                          std::pow(10.0, places);
    // Each stored decimal also yields a product, a quotient, a value slightly above it, a value
    // near the half-cent above its cent, and its neighbour one step toward zero.
    values.insert(values.end(), {stored, stored * 0.35, stored / 3, stored * 1.0000000000000002,
                                 std::round(stored * 100) / 100 + 0.005, std::nextafter(stored, 0.0)});
    // 64 random bits reinterpreted as a double reach every exponent; NaN and infinity are dropped
    // because the checks compare with ==.
    std::uint64_t bits = rng();  // any finite double
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  using rounding_general::Mode;
  // Requiring equal sign bits as well makes +0 and -0 count as different results.
  auto same = [](double a, double b) { return a == b && std::signbit(a) == std::signbit(b); };
  for (double x : values) {
    // Every value also runs negated, so the negative side is compared too.
    for (double v : {x, -x}) {
      for (int d = -3; d <= 12; ++d) {
        ASSERT_PRED2(same, RoundDec(v, d), rounding_general::Round(v, d, Mode::half_up)) << std::hexfloat << v << " " << d;
        ASSERT_PRED2(same, RoundABNT(v, d), rounding_general::Round(v, d, Mode::abnt)) << std::hexfloat << v << " " << d;
      }
      ASSERT_PRED2(same, Trunc2(v), rounding_general::Round(v, 2, Mode::truncate)) << std::hexfloat << v;
      // Formatting is compared only for magnitudes below 1e30, at place counts up to 25.
      if (std::fabs(v) < 1e30) {
        for (int d : {0, 1, 2, 3, 4, 6, 10, 17, 25})
          ASSERT_EQ(FormatDecimal(v, d), rounding_general::Format(v, d)) << std::hexfloat << v << " " << d;
      }
    }
  }
}

// Plain decimals, with either mark, read as from_chars reads the text with a point.
TEST(Numbers, ParseDecimalReadsPlainDecimalsAsFromChars) {
  // Random integers of up to 17 digits are split at a random point. text gets a comma or a point
  // there, while with_point always gets a point so that from_chars, which does not read a comma,
  // can supply the expected value.
  std::mt19937_64 rng(5891);
  for (int i = 0; i < 20000; ++i) {
    const std::string digits = std::to_string(rng() % 100000000000000000ULL);
    const std::size_t point = rng() % (digits.size() + 1);
    std::string text, with_point;
    if (rng() % 3 == 0) text.push_back('-');
    text.append(digits, 0, point);
    with_point = text;
    // A mark is always added when digits follow the split, and sometimes when none do, so trailing
    // marks such as "5." are covered.
    if (point < digits.size() || rng() % 2) {
      text.push_back(rng() % 2 ? ',' : '.');
      with_point.push_back('.');
      text.append(digits, point, std::string::npos);
      with_point.append(digits, point, std::string::npos);
    }
    // These texts hold no digit, so there is no from_chars value to compare against.
    if (with_point == "-" || with_point == "" || with_point == "." || with_point == "-.") continue;
    double expected = 0;
    std::from_chars(with_point.data(), with_point.data() + with_point.size(), expected);
    const double got = ParseDecimal(text);
    ASSERT_EQ(got, expected) << text;
    // The sign bit is compared so that "-0" and "-0,0" must give -0.0, as from_chars does.
    ASSERT_EQ(std::signbit(got), std::signbit(expected)) << text;
  }
}

// AppendDecimal adds to the end of an existing string and keeps what is already there; 0.7 * 3 at
// 2 places adds "2.10", and -0.0 at 4 places adds "0.0000" with no minus sign.
TEST(Numbers, AppendDecimalAppends) {
  std::string out = "<vProd>";
  AppendDecimal(out, 0.7 * 3, 2);
  AppendDecimal(out, -0.0, 4);
  EXPECT_EQ(out, "<vProd>2.100.0000");
}

INSTANTIATE_TEST_SUITE_P(Locales, NumbersTest, testing::Values("C", "pt_BR.UTF-8"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "pt_BR.UTF-8" is shortened to "pt_BR".
                           return std::string(info.param) == "C" ? "C" : "pt_BR";
                         });

}  // namespace
}  // namespace kor
