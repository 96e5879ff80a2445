// The general path of the rounding functions alone: the value printed as the decimal it
// reads as (rounding.h), whose digits are then rounded. rounding.cpp takes an exact integer
// path for most values; the tests hold the two against each other.
#pragma once

#include <string>

namespace kor::rounding_general {

enum class Mode { half_up, abnt, truncate };

// RoundDec (half_up), RoundABNT (abnt) or, with 2 decimals, Trunc2 (truncate).
double Round(double v, int decimals, Mode mode);
// FormatDecimal.
std::string Format(double v, int decimals);

}  // namespace kor::rounding_general
