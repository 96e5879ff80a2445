// The IVA of an rDE line in exact decimals: amounts in cents, rates and proportions in
// ten-thousandths of a percent, as the database stores them. Guarani amounts pass 2^31 cents
// at about three thousand dollars, so nothing here is narrower than 64 bits.
#pragma once

namespace kor {

// num / den (den > 0) rounded to a whole number: half away from zero, except that an exact
// half ends on an odd number (2.5 → 3, 3.5 → 3, -2.5 → -3).
long long round_half_odd(__int128 num, __int128 den);

struct IvaLinha {
  long long base = 0;  // cents
  long long iva = 0;   // cents
};

// The taxed line's base, (proportion / 100 × total) / (rate / 100 + 1), and its tax,
// rate / 100 × base, each rounded with round_half_odd.
IvaLinha iva_linha(long long total_cents, long long proporcao, long long aliquota);

// A stored decimal of at most `places` (2 or 4) decimals as a whole number of its units.
long long em_unidades(double value, int places);

}  // namespace kor
