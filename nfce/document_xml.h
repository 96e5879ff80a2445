// Small helpers shared by the builders of the NFC-e document's groups.
#pragma once

#include <string>
#include <string_view>

#include "hostlib/rounding.h"
#include "hostlib/rowset.h"
#include "hostlib/text.h"

namespace kor::nfce {

// A sale value from the current row of adqVendaNFCe (every row repeats the sale's columns).
// With no current row (a sale without items) the values read as empty, as the host's
// dataset does at its end.
inline const std::string& field(const Rowset& r, std::string_view column) {
  static const std::string empty;
  return r.eof() ? empty : r.text(r.require(column));
}
inline double field_number(const Rowset& r, std::string_view column) {
  return r.eof() ? 0.0 : r.number(r.require(column));
}
// A column that some sources do not carry (the cancelled sale's payment row) reads as empty.
inline const std::string& optional_field(const Rowset& r, std::string_view column) {
  static const std::string empty;
  if (r.eof()) return empty;
  int c = r.column(column);
  return c < 0 ? empty : r.text(c);
}

// Blanks (bytes up to the space) removed at both ends.
inline std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// A free text cut to `max` characters, the length its element takes, never inside a
// character; blanks left at the cut are removed.
inline std::string fit(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);  // never more characters than bytes
  std::string cut = utf8_substr(text, 0, max);
  while (!cut.empty() && static_cast<unsigned char>(cut.back()) <= ' ') cut.pop_back();
  return cut;
}

// True when the value written with 2 decimals is above zero (optional amounts of the layout
// refuse "0.00").
inline bool positive_money(double v) { return RoundDec(v, 2) > 0; }

}  // namespace kor::nfce
