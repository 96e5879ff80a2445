/*
 * Turns report numbers into the comma-decimal and digit-only forms the fiscal reports use. Each
 * decimal helper formats with FormatDecimal and then swaps the mark or drops the separator.
 */
#include "pafecf/report_numbers.h"

#include "hostlib/rounding.h"
#include "hostlib/text.h"

namespace kor {

std::string TrocaPtoPVirg(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '.') c = ',';
  return out;
}

std::string RetiraVirgula(std::string_view text) {
  std::string out(text);
  auto p = out.find(',');
  if (p == std::string::npos) p = out.find('.');
  // A text with no separator is read as whole units, so "123" becomes "12300" hundredths.
  if (p == std::string::npos) return out + "00";
  return out.erase(p, 1);
}

std::string FormataCNPJ(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '.' && c != '/' && c != '-') out += c;
  return out;
}

std::string decimal_relatorio(double v) { return TrocaPtoPVirg(FormatDecimal(v, 2)); }

std::string decimal3_relatorio(double v) { return TrocaPtoPVirg(FormatDecimal(v, 3)); }

std::string decimal_sem_zero(double v) {
  std::string s = FormatDecimal(v, 2);
  // "0.50" loses index 0 and becomes ".50". "-0.50" loses index 1, the zero after the sign, and
  // becomes "-.50". The comma swap then follows.
  if (s.starts_with("0."))
    s.erase(0, 1);
  else if (s.starts_with("-0."))
    s.erase(1, 1);
  return TrocaPtoPVirg(s);
}

// 1234.5 formats as "1234.50", loses its '.', and becomes "123450" before the left fill to
// `largura`.
std::string centesimos(double v, int largura) { return Ajusta(RetiraVirgula(FormatDecimal(v, 2)), largura); }

}  // namespace kor
