// Rounding, truncation and number text of the host library.
//
// Money is double, but every function here works on the decimal the value was most likely
// written as. That is its shortest text that reads back as the same double (std::to_chars),
// so 2.675 (2.67499999... in binary) is 2.675 and 12345678901234.56 keeps its 16 digits,
// except for a value within two units in the last place of a 15-digit decimal (DBL_DIG):
// that is the decimal, off by the error of a product or a sum. So 0.7 * 3, which is
// 2.0999999999999996 in binary, is 2.1. The result is the double nearest to the decimal
// result. None of these functions depend on the process locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kor {

// Rounded half up to `decimals` places; halves of negative values go away from zero
// (-1.005 → -1.01). A negative `decimals` rounds to tens (-1), hundreds (-2)...
// NaN and infinities are returned unchanged; a zero result is +0.
double RoundDec(double v, int decimals);

// Rounded by ABNT NBR 5891 to `decimals` places (negative: tens, hundreds...). With the
// first discarded digit below 5 the kept digits stay; above 5, or 5 followed by any non-zero
// digit, the last kept digit goes up; 5 followed by nothing but zeros makes the last kept
// digit even (2.665 → 2.66, 2.675 → 2.68). Negative values mirror positive ones.
double RoundABNT(double v, int decimals);

// Truncated towards zero to 2 decimals: Trunc2(0.7 * 3) == 2.1, Trunc2(-1.239) == -1.23.
double Trunc2(double v);

// The value rounded half up (away from zero) to `decimals` places and written with a point,
// exactly `decimals` places and at least one integer digit, no grouping: the host's
// "###0.00" pattern. "-" only when the written value is not zero (never "-0.00").
// 0 <= decimals <= 40; throws std::invalid_argument otherwise or for NaN and infinities.
std::string FormatDecimal(double v, int decimals);
// FormatDecimal appended to `out`, for writers that build one text.
void AppendDecimal(std::string& out, double v, int decimals);
// FormatDecimal written at `out`, which has room for kDecimalTextMax characters (a sign, 309
// integer digits, the point and 40 decimals); returns the number written.
inline constexpr std::size_t kDecimalTextMax = 352;
std::size_t WriteDecimal(char* out, double v, int decimals);

// FormatDecimal with a comma as decimal mark, as the fiscal reports write numbers.
std::string FormatDecimalComma(double v, int decimals);

// Reads "1,65", "1.65", "-3", "+.5", "2e3" (comma or point as decimal mark, no thousands
// separators; blanks around are ignored). Throws std::invalid_argument naming the text for
// anything else, and std::out_of_range when it does not fit a double.
double ParseDecimal(std::string_view text);

}  // namespace kor
