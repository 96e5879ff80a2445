#include "hostlib/rounding.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "hostlib/rounding_general.h"

namespace kor {
namespace {

constexpr int kSignificant = 15;  // DBL_DIG
constexpr int kMaxDigits = 17;    // the longest shortest text of a double
// A value this close to its 15-digit decimal, in units in the last place, is that decimal
// with the error of a product or a sum of decimals (two at most, measured); anything farther
// was written with more digits.
constexpr std::uint64_t kNoiseUlps = 2;
constexpr double kWholeDigits = 1e15;  // from here 15 digits no longer hold the integer part

// A decimal 0.d[0]d[1]...d[n-1] × 10^point. d[0] starts as a spare 0 so that a carry out
// of the first significant digit has room.
struct Decimal {
  bool negative = false;
  int n = 0;
  int point = 0;
  unsigned char d[kMaxDigits + 1] = {};

  int digit_at(long i) const { return i >= 0 && i < n ? d[i] : 0; }
  void trim() {
    while (n > 0 && d[n - 1] == 0) --n;
  }
};

// Two finite doubles of the same sign at most `ulps` representable values apart.
bool within_ulps(double a, double b, std::uint64_t ulps) {
  if (std::signbit(a) != std::signbit(b)) return a == b;
  std::uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return (x > y ? x - y : y - x) <= ulps;
}

// Digits of to_chars' scientific text "d[.ddd]e±xx" [buf, end).
Decimal from_scientific(bool negative, const char* buf, const char* end) {
  Decimal dec;
  dec.negative = negative;
  dec.d[0] = 0;
  dec.n = 1;
  const char* p = buf;
  for (; p != end && *p != 'e'; ++p)
    if (*p != '.') dec.d[dec.n++] = static_cast<unsigned char>(*p - '0');
  int exp = 0;
  ++p;  // past 'e'
  const bool neg_exp = *p == '-';
  std::from_chars(p + 1, end, exp);
  dec.point = (neg_exp ? -exp : exp) + 2;
  dec.trim();
  return dec;
}

// The decimal the value was written as: its 15 significant digits ("%.15g") when they read
// back as the value or within kNoiseUlps of it, else its shortest text that reads back as
// the same double (std::to_chars), which always is the reading from 10^15 up.
Decimal to_decimal(double v) {
  const bool negative = std::signbit(v);
  const double a = std::fabs(v);
  char buf[40];
  if (a < kWholeDigits) {
    const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, kSignificant - 1);
    double back = 0;
    std::from_chars(buf, res.ptr, back);
    if (within_ulps(back, a, kNoiseUlps)) return from_scientific(negative, buf, res.ptr);
  }
  const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  return from_scientific(negative, buf, res.ptr);
}

using rounding_general::Mode;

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
  if (exp >= -22 && exp <= 22 && m <= (std::uint64_t{1} << 53)) {
    // m and 10^|exp| are exact, so one IEEE operation rounds correctly.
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

double round_general(double v, int decimals, Mode mode) {
  if (!std::isfinite(v)) return v;
  auto dec = to_decimal(v);
  round(dec, decimals, mode);
  return to_double(dec);
}

void check_format(double v, int decimals) {
  if (!std::isfinite(v))
    throw std::invalid_argument("cannot write a number that is not finite");
  if (decimals < 0 || decimals > 40)
    throw std::invalid_argument("cannot write a number with " + std::to_string(decimals) +
                                " decimal places");
}

std::size_t write_general(char* out, double v, int decimals, char mark) {
  check_format(v, decimals);
  auto dec = to_decimal(v);
  round(dec, decimals, Mode::half_up);
  long first = 0;  // first significant integer digit
  while (first < dec.point && dec.digit_at(first) == 0) ++first;
  const long int_digits = dec.point > first ? dec.point - first : 0;
  char* p = out;
  if (dec.negative && dec.n > 0) *p++ = '-';
  if (int_digits == 0) *p++ = '0';
  for (long i = first; i < dec.point; ++i) *p++ = static_cast<char>('0' + dec.digit_at(i));
  if (decimals > 0) {
    *p++ = mark;
    for (long i = dec.point; i < dec.point + decimals; ++i)
      *p++ = static_cast<char>('0' + dec.digit_at(i));
  }
  return static_cast<std::size_t>(p - out);
}

// The exact path. The general path prints the value to read its 15 significant digits, which
// costs more than everything else a document does with a number. For 1e-8 <= |v| < 1e15 the
// same digits come from integer arithmetic: |v| = m × 2^e exactly, so |v| × 10^P =
// m × 5^P × 2^(e+P) is a 128-bit product and a shift, rounded half to even as printing does.
// Divisions by powers of ten are multiplications too: a hardware division costs as much as
// the rest of a number.

__extension__ using u128 = unsigned __int128;

constexpr int kMaxScale = 22;  // 10^22 is the largest power of ten a double holds exactly
constexpr double kPow10Double[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// 10^-8 ... 10^15, to place a value among the powers of ten (a first guess, checked after).
constexpr double kDecades[] = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,
                               1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

constexpr std::uint64_t pow10(int k) { return k == 0 ? 1 : 10 * pow10(k - 1); }
constexpr std::uint64_t pow5(int k) { return k == 0 ? 1 : 5 * pow5(k - 1); }
constexpr std::uint64_t kPow5[] = {pow5(0),  pow5(1),  pow5(2),  pow5(3),  pow5(4),  pow5(5),
                                   pow5(6),  pow5(7),  pow5(8),  pow5(9),  pow5(10), pow5(11),
                                   pow5(12), pow5(13), pow5(14), pow5(15), pow5(16), pow5(17),
                                   pow5(18), pow5(19), pow5(20), pow5(21), pow5(22)};
constexpr std::uint64_t kTop = pow10(15);
constexpr std::uint64_t kPow10Int[] = {pow10(0),  pow10(1),  pow10(2),  pow10(3),  pow10(4),  pow10(5),
                                       pow10(6),  pow10(7),  pow10(8),  pow10(9),  pow10(10), pow10(11),
                                       pow10(12), pow10(13), pow10(14), pow10(15), pow10(16)};
constexpr std::uint64_t pow10_table(int k) { return kPow10Int[k]; }

// n / 10^k for n < 2^54 as a multiplication: with l = ceil(log2 10^k) and
// m = floor(2^(54+l) / 10^k) + 1, floor(n / 10^k) = floor(n × m / 2^(54+l)) (Granlund and
// Montgomery), and m < 2^56.
constexpr int kDividendBits = 54;
struct Reciprocal {
  std::uint64_t m;
  int shift;
};
constexpr Reciprocal reciprocal(int k) {
  int l = 0;
  while ((u128{1} << l) < pow10(k)) ++l;
  const u128 m = (u128{1} << (kDividendBits + l)) / pow10(k) + 1;
  return {static_cast<std::uint64_t>(m), kDividendBits + l};
}
constexpr Reciprocal kReciprocal[] = {reciprocal(0),  reciprocal(1),  reciprocal(2),  reciprocal(3),
                                      reciprocal(4),  reciprocal(5),  reciprocal(6),  reciprocal(7),
                                      reciprocal(8),  reciprocal(9),  reciprocal(10), reciprocal(11),
                                      reciprocal(12), reciprocal(13), reciprocal(14), reciprocal(15),
                                      reciprocal(16)};
static_assert(kTop < (std::uint64_t{1} << kDividendBits) / 8);

// n / 10^k and n % 10^k, 0 <= k <= 16, n < 2^54.
std::uint64_t divide_pow10(std::uint64_t n, int k, std::uint64_t& rest) {
  const Reciprocal r = kReciprocal[k];
  const auto q = static_cast<std::uint64_t>((static_cast<u128>(n) * r.m) >> r.shift);
  rest = n - q * pow10_table(k);
  return q;
}

// |v| as n / 10^scale with n its 15 significant digits (10^14 <= n <= 10^15, the top when
// the rounding carries), or n = 0 for a zero. False outside the range the path covers, and
// when those digits are not the value's reading (see to_decimal).
struct Scaled {
  bool negative;
  std::uint64_t n;
  int scale;
};

bool scaled(double v, Scaled& out) {
  out.negative = std::signbit(v);
  const double a = std::fabs(v);
  if (a == 0) {
    out.n = 0;
    out.scale = 0;
    return true;
  }
  if (!(a >= 1e-8 && a < 1e15)) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int e = static_cast<int>(bits >> 52) - 1075;  // a = m × 2^e, a normal number here
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  // floor(log10 a): floor(log10 2^(e+52)) or one more.
  int k = ((e + 52) * 78913) >> 18;
  k += static_cast<int>(a >= kDecades[k + 9]);  // kDecades[k + 9] is 10^(k+1)
  int p = 14 - k;
  for (int tries = 0; tries < 3; ++tries) {
    if (p < 0 || p > kMaxScale) return false;
    const int shift = -(e + p);
    if (shift < 1 || shift > 120) return false;
    const u128 x = static_cast<u128>(m) * kPow5[p];
    std::uint64_t n = static_cast<std::uint64_t>(x >> shift);
    if (n >= kTop) {
      --p;
      continue;
    }
    if (n < kTop / 10) {
      ++p;
      continue;
    }
    // Half to even, without a branch: which way a value goes is data, not a pattern.
    const u128 rest = x & ((u128{1} << shift) - 1), half = u128{1} << (shift - 1);
    n += static_cast<std::uint64_t>(rest > half) | (static_cast<std::uint64_t>(rest == half) & n);
    // Digits that do not read back near the value are not how it was written: the general
    // path reads its shortest text. n <= 10^15 and 10^p are exact: one division rounds.
    if (!within_ulps(static_cast<double>(static_cast<std::int64_t>(n)) / kPow10Double[p], a, kNoiseUlps))
      return false;
    out.n = n;
    out.scale = p;
    return true;
  }
  return false;
}

// The commonest case, and a cheaper test: v already is the double nearest to n / 10^decimals
// with n below 10^15 (a stored amount, a rounding's result). Then those are its 15 digits
// and nothing is dropped: as `scaled` would give, at scale `decimals`.
bool scaled_at(double v, int decimals, Scaled& out) {
  if (decimals < 0 || decimals > 15) return false;
  const double t = std::fabs(v) * kPow10Double[decimals];
  if (!(t < 1e15)) return false;
  // Signed conversions: one instruction each way (t < 10^15).
  const auto n = static_cast<std::int64_t>(t + 0.5);
  if (static_cast<double>(n) / kPow10Double[decimals] != std::fabs(v)) return false;
  out.negative = std::signbit(v);
  out.n = static_cast<std::uint64_t>(n);
  out.scale = decimals;
  return true;
}

// s rounded to `decimals` places (fewer or more than s.scale); the result's scale is
// min(decimals, s.scale).
Scaled rounded(Scaled s, int decimals, Mode mode) {
  if (decimals >= s.scale) return s;
  const int drop = s.scale - decimals;
  s.scale = decimals;
  if (drop > 15) {  // n <= 10^15: its first dropped digit is 0 or 1
    s.n = 0;
    return s;
  }
  std::uint64_t rest;
  const std::uint64_t q = divide_pow10(s.n, drop, rest);
  const std::uint64_t half = pow10_table(drop) / 2;
  std::uint64_t up = 0;
  switch (mode) {
    case Mode::half_up:
      up = rest >= half;
      break;
    case Mode::truncate:
      break;
    case Mode::abnt:
      // Above half: a first dropped digit above 5, or 5 and more; exactly half: to even.
      up = static_cast<std::uint64_t>(rest > half) | (static_cast<std::uint64_t>(rest == half) & q);
      break;
  }
  s.n = q + up;
  return s;
}

bool round_exact(double v, int decimals, Mode mode, double& result) {
  Scaled s;
  if (scaled_at(v, decimals, s)) {
    result = s.n == 0 ? 0.0 : v;
    return true;
  }
  if (decimals < -kMaxScale || !scaled(v, s)) return false;
  s = rounded(s, decimals, mode);
  if (s.n == 0) {
    result = 0.0;
    return true;
  }
  // n < 2^53 and 10^|scale| are exact, so one IEEE operation gives the nearest double.
  const double n = static_cast<double>(static_cast<std::int64_t>(s.n));
  result = s.scale >= 0 ? n / kPow10Double[s.scale] : n * kPow10Double[-s.scale];
  if (s.negative) result = -result;
  return true;
}

// "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// The exact path's text, or 0 when the value is outside it.
std::size_t write_exact(char* out, double v, int decimals, char mark) {
  Scaled s;
  if (!scaled_at(v, decimals, s)) {
    if (decimals < 0 || decimals > 40 || !scaled(v, s)) return 0;
    s = rounded(s, decimals, Mode::half_up);
  }
  char* p = out;
  if (s.negative && s.n != 0) *p++ = '-';
  // n <= 10^16, so for a scale above 16 the integer part is 0.
  const int scale = s.scale;
  std::uint64_t fraction = s.n;
  const std::uint64_t integer = scale <= 16 ? divide_pow10(s.n, scale, fraction) : 0;
  p = std::to_chars(p, p + 24, integer).ptr;
  if (decimals > 0) {
    *p++ = mark;
    // The fraction's digits from the right, two at a time.
    int i = scale;
    for (; i >= 2; i -= 2) {
      std::memcpy(p + i - 2, &kDigitPairs[2 * (fraction % 100)], 2);
      fraction /= 100;
    }
    if (i == 1) p[0] = static_cast<char>('0' + fraction);
    p += scale;
    for (int k = scale; k < decimals; ++k) *p++ = '0';
  }
  return static_cast<std::size_t>(p - out);
}

double round_value(double v, int decimals, Mode mode) {
  double result;
  return round_exact(v, decimals, mode, result) ? result : round_general(v, decimals, mode);
}

std::size_t write(char* out, double v, int decimals, char mark) {
  const std::size_t n = write_exact(out, v, decimals, mark);
  return n != 0 ? n : write_general(out, v, decimals, mark);
}

std::string format(double v, int decimals, char mark) {
  char buf[kDecimalTextMax];
  return std::string(buf, write(buf, v, decimals, mark));
}

}  // namespace

namespace rounding_general {

double Round(double v, int decimals, Mode mode) { return round_general(v, decimals, mode); }

std::string Format(double v, int decimals) {
  char buf[kDecimalTextMax];
  return std::string(buf, write_general(buf, v, decimals, '.'));
}

}  // namespace rounding_general

double RoundDec(double v, int decimals) { return round_value(v, decimals, Mode::half_up); }

double RoundABNT(double v, int decimals) { return round_value(v, decimals, Mode::abnt); }

double Trunc2(double v) { return round_value(v, 2, Mode::truncate); }

std::size_t WriteDecimal(char* out, double v, int decimals) { return write(out, v, decimals, '.'); }

void AppendDecimal(std::string& out, double v, int decimals) {
  char buf[kDecimalTextMax];
  out.append(buf, write(buf, v, decimals, '.'));
}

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
  if (i == s.size() && mantissa_digits <= 19) {
    // No exponent and few digits, the common case: the digits and 10^decimals are exact
    // doubles while the digits stay below 2^53, so one division gives the nearest double,
    // as from_chars would.
    std::uint64_t digits = 0;
    int decimals = 0;
    bool after_mark = false;
    for (std::size_t k = 0; k < n; ++k) {
      const char c = buf[k];
      if (c == '.') {
        after_mark = true;
      } else if (c != '-') {
        digits = digits * 10 + static_cast<unsigned>(c - '0');
        decimals += after_mark ? 1 : 0;
      }
    }
    if (digits <= (std::uint64_t{1} << 53)) {
      const double magnitude = static_cast<double>(static_cast<std::int64_t>(digits)) / kPow10Double[decimals];
      return buf[0] == '-' ? -magnitude : magnitude;
    }
  }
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
