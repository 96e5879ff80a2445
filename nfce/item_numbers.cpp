// Number text and rounding of the item groups, with the fast path for exact decimals.
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>

#include "hostlib/rounding.h"
#include "nfce/item_taxes.h"

namespace kor::nfce {
namespace {

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

// True when v is the double nearest to n / 10^decimals, with n below 10^15: then v's 15
// significant digits, which the hostlib functions work on, are exactly that decimal.
bool exact(double v, int decimals, std::int64_t& n) {
  if (decimals < 0 || decimals > 10 || !(std::fabs(v) < 1e15 / kPow10[decimals])) return false;
  const double scaled = std::nearbyint(v * kPow10[decimals]);
  if (scaled / kPow10[decimals] != v) return false;
  n = static_cast<std::int64_t>(scaled);
  return true;
}

}  // namespace

DecimalText::DecimalText(double v, int decimals) {
  std::int64_t n = 0;
  if (!exact(v, decimals, n)) {
    general_ = FormatDecimal(v, decimals);
    return;
  }
  // The digits of |n|, at least decimals + 1 of them, then the point before the last decimals.
  char digits[24];
  const std::uint64_t u = n < 0 ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
  const int count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, u).ptr - digits);
  const int width = count > decimals ? count : decimals + 1;
  char* p = buf_;
  if (n < 0) *p++ = '-';
  const int integer_digits = width - decimals;
  std::memset(p, '0', static_cast<size_t>(width - count));
  std::memcpy(p + (width - count), digits, static_cast<size_t>(count));
  if (decimals > 0) {
    std::memmove(p + integer_digits + 1, p + integer_digits, static_cast<size_t>(decimals));
    p[integer_digits] = '.';
    p += width + 1;
  } else {
    p += width;
  }
  size_ = static_cast<size_t>(p - buf_);
}

double trunc2(double v) {
  std::int64_t n;
  return exact(v, 2, n) ? v : Trunc2(v);
}

double abnt2(double v) {
  std::int64_t n;
  return exact(v, 2, n) ? v : RoundABNT(v, 2);
}

double round2(double v) {
  std::int64_t n;
  return exact(v, 2, n) ? v : RoundDec(v, 2);
}

}  // namespace kor::nfce
