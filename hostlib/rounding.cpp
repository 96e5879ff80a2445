#include "hostlib/rounding.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace kor {
namespace {

constexpr int kSignificant = 15;  // DBL_DIG

// A decimal 0.d[0]d[1]...d[n-1] × 10^point. d[0] starts as a spare 0 so that a carry out
// of the first significant digit has room.
struct Decimal {
  bool negative = false;
  int n = 0;
  int point = 0;
  unsigned char d[kSignificant + 1] = {};

  int digit_at(long i) const { return i >= 0 && i < n ? d[i] : 0; }
  void trim() {
    while (n > 0 && d[n - 1] == 0) --n;
  }
};

// The value's 15 significant digits, as "%.15g" would show them.
Decimal to_decimal(double v) {
  Decimal dec;
  dec.negative = std::signbit(v);
  char buf[32];
  // "d.dddddddddddddde±xx"
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v),
                                 std::chars_format::scientific, kSignificant - 1);
  const char* e = buf + 1 + 1 + (kSignificant - 1);
  dec.d[0] = 0;
  dec.d[1] = static_cast<unsigned char>(buf[0] - '0');
  for (int i = 1; i < kSignificant; ++i) dec.d[i + 1] = static_cast<unsigned char>(buf[i + 1] - '0');
  dec.n = kSignificant + 1;
  int exp = 0;
  const char* p = e + 1;  // past 'e'
  const bool neg_exp = *p == '-';
  std::from_chars(p + 1, res.ptr, exp);
  dec.point = (neg_exp ? -exp : exp) + 2;
  dec.trim();
  return dec;
}

enum class Mode { half_up, abnt, truncate };

void round(Decimal& dec, int decimals, Mode mode) {
  const long keep = static_cast<long>(dec.point) + decimals;
  if (keep >= dec.n) return;  // nothing to discard
  if (keep <= 0) {            // only the spare 0 or implied zeros would be kept
    dec.n = 0;
    return;
  }
  const int k = static_cast<int>(keep);
  const int first = dec.d[k];
  bool up = false;
  switch (mode) {
    case Mode::half_up:
      up = first >= 5;
      break;
    case Mode::truncate:
      break;
    case Mode::abnt:
      if (first != 5) {
        up = first > 5;
      } else {
        bool more = false;
        for (int i = k + 1; i < dec.n; ++i) more = more || dec.d[i] != 0;
        up = more || dec.d[k - 1] % 2 == 1;
      }
      break;
  }
  dec.n = k;
  if (up) {
    int i = k - 1;
    while (dec.d[i] == 9) dec.d[i--] = 0;  // d[0] is the spare 0: the carry stops there
    ++dec.d[i];
  }
  dec.trim();
}

double to_double(const Decimal& dec) {
  if (dec.n == 0) return 0.0;
  std::uint64_t m = 0;
  for (int i = 0; i < dec.n; ++i) m = m * 10 + dec.d[i];
  const int exp = dec.point - dec.n;
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  double v;
  if (exp >= -22 && exp <= 22) {
    // m < 2^53 and 10^|exp| are exact, so one IEEE operation rounds correctly.
    const double mm = static_cast<double>(m);
    v = exp < 0 ? mm / kPow10[-exp] : mm * kPow10[exp];
  } else {
    char buf[48];
    auto r = std::to_chars(buf, buf + 24, m);  // at most 20 digits
    *r.ptr++ = 'e';
    r = std::to_chars(r.ptr, buf + sizeof buf, exp);
    std::from_chars(buf, r.ptr, v);
  }
  return dec.negative ? -v : v;
}

double round_value(double v, int decimals, Mode mode) {
  if (!std::isfinite(v)) return v;
  auto dec = to_decimal(v);
  round(dec, decimals, mode);
  return to_double(dec);
}

std::string format(double v, int decimals, char mark) {
  if (!std::isfinite(v))
    throw std::invalid_argument("cannot write a number that is not finite");
  if (decimals < 0 || decimals > 40)
    throw std::invalid_argument("cannot write a number with " + std::to_string(decimals) +
                                " decimal places");
  auto dec = to_decimal(v);
  round(dec, decimals, Mode::half_up);
  long first = 0;  // first significant integer digit
  while (first < dec.point && dec.digit_at(first) == 0) ++first;
  const long int_digits = dec.point > first ? dec.point - first : 0;
  const bool negative = dec.negative && dec.n > 0;
  const std::size_t size = (negative ? 1 : 0) + static_cast<std::size_t>(int_digits ? int_digits : 1) +
                           (decimals > 0 ? 1 + static_cast<std::size_t>(decimals) : 0);
  std::string out(size, '0');
  char* p = out.data();
  if (negative) *p++ = '-';
  if (int_digits == 0)
    ++p;  // the '0' already there
  for (long i = first; i < dec.point; ++i) *p++ = static_cast<char>('0' + dec.digit_at(i));
  if (decimals > 0) {
    *p++ = mark;
    for (long i = dec.point; i < dec.point + decimals; ++i)
      *p++ = static_cast<char>('0' + dec.digit_at(i));
  }
  return out;
}

}  // namespace

double RoundDec(double v, int decimals) { return round_value(v, decimals, Mode::half_up); }

double RoundABNT(double v, int decimals) { return round_value(v, decimals, Mode::abnt); }

double Trunc2(double v) { return round_value(v, 2, Mode::truncate); }

std::string FormatDecimal(double v, int decimals) { return format(v, decimals, '.'); }

std::string FormatDecimalComma(double v, int decimals) { return format(v, decimals, ','); }

double ParseDecimal(std::string_view text) {
  auto fail = [&]() -> double {
    throw std::invalid_argument("'" + std::string(text) + "' is not a number");
  };
  std::string_view s = text;
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  char buf[128];
  if (s.empty() || s.size() >= sizeof buf) return fail();
  std::size_t n = 0, i = 0;
  if (s[i] == '+' || s[i] == '-') {
    if (s[i] == '-') buf[n++] = '-';
    ++i;
  }
  int mantissa_digits = 0;
  bool mark = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      buf[n++] = c, ++mantissa_digits;
    } else if ((c == '.' || c == ',') && !mark) {
      buf[n++] = '.', mark = true;
    } else {
      break;
    }
  }
  if (mantissa_digits == 0) return fail();
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    buf[n++] = 'e', ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) buf[n++] = s[i++];
    int exp_digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) buf[n++] = s[i], ++exp_digits;
    if (exp_digits == 0) return fail();
  }
  if (i != s.size()) return fail();
  double v = 0;
  const auto r = std::from_chars(buf, buf + n, v);
  if (r.ec == std::errc::result_out_of_range)
    throw std::out_of_range("'" + std::string(text) + "' is too large or too small for a number");
  if (r.ec != std::errc() || r.ptr != buf + n) return fail();
  return v;
}

}  // namespace kor
