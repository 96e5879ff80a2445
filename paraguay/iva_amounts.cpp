/*
 * Computes an rDE line's IVA base and tax in integer cents. Stored decimals are first converted
 * with em_unidades. iva_linha divides through round_half_odd, which takes 128-bit operands so the
 * products cannot overflow.
 */
#include "paraguay/iva_amounts.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace kor {

long long round_half_odd(__int128 num, __int128 den) {
  if (den <= 0) throw std::invalid_argument("rounding: the divisor must be positive");
  const bool negative = num < 0;
  const __int128 a = negative ? -num : num;
  __int128 q = a / den;
  const __int128 twice_rest = 2 * (a % den);
  // With num 11 and den 4, q is 2 and twice_rest is 6 > 4, so the result is 3.
  if (twice_rest > den || (twice_rest == den && q % 2 == 0)) ++q;
  return static_cast<long long>(negative ? -q : q);
}

namespace {
constexpr long long kCem = 1'000'000;  // 100 % in ten-thousandths of a percent
}

IvaLinha iva_linha(long long total_cents, long long proporcao, long long aliquota) {
  // A rate of -100 % or less would make the divisor of the base zero or negative.
  if (aliquota <= -kCem) throw std::invalid_argument("IVA: a rate of " + std::to_string(aliquota / 1e4) + " %");
  IvaLinha l;
  // For 11000 cents at proportion 1,000,000 and rate 100,000, the base is 11000·10⁶ / 1,100,000 =
  // 10000 and the IVA is 1000.
  l.base = round_half_odd(static_cast<__int128>(total_cents) * proporcao, kCem + aliquota);
  l.iva = round_half_odd(static_cast<__int128>(l.base) * aliquota, kCem);
  return l;
}

long long em_unidades(double value, int places) {
  // Any `places` other than 2 scales by 10⁴. The 9e18 bound keeps llround within long long.
  const double scaled = value * (places == 2 ? 100.0 : 10000.0);
  if (!std::isfinite(scaled) || std::fabs(scaled) > 9e18)
    throw std::out_of_range("amount " + std::to_string(value) + " is out of range");
  return std::llround(scaled);
}

}  // namespace kor
