/*
 * Builds the 44-digit NFC-e access key. gerarChaveAcessoNFCe parses the document number, then
 * takes the given numeric code or draws codes with draw_code until validaNrLanc accepts one. It
 * joins the zero-padded pieces and appends the check digit. One random engine serves every draw in
 * the process.
 */
#include "nfce/access_key.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "hostlib/check_digit.h"
#include "hostlib/rowset.h"
#include "hostlib/text.h"

namespace kor {

long long StrToInt(const std::string& text) {
  if (auto v = parse_integer(text)) return *v;
  throw std::invalid_argument("'" + text + "' is not a valid integer value");
}

bool validaNrLanc(long long codigo, const std::string& numero) {
  static constexpr long long forbidden[] = {
      0,        1234567,  11111111, 12345678, 22222222, 23456789, 33333333,
      34567890, 44444444, 45678901, 55555555, 56789012, 66666666, 67890123,
      77777777, 78901234, 88888888, 89012345, 90123456, 99999999};
  // The table is checked before numero is parsed, so a forbidden code returns false even when
  // numero is not an integer.
  if (std::find(std::begin(forbidden), std::end(forbidden), codigo) != std::end(forbidden)) return false;
  return codigo != StrToInt(Ajusta(numero, 8));
}

// Seeded once from the system's entropy source: reseeding from the clock inside a draw loop
// repeats a rejected draw until the clock ticks.
long long draw_code(long long bound) {
  static std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_int_distribution<long long>(0, bound - 1)(engine);
}

namespace {

std::string format_int(const char* fmt, long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

}  // namespace

std::string gerarChaveAcessoNFCe(const std::string& cUF, const std::string& CNPJ, const std::string& serie,
                                 const std::string& numero, const std::string& tpEmis,
                                 const std::string& codigo, const DateTime& dataEmissao) {
  long long nNF = StrToInt(numero);
  long long cNF;
  if (EmptyString(codigo)) {
    do cNF = draw_code(99'999'999);
    while (!validaNrLanc(cNF, numero));
  } else {
    cNF = StrToInt(codigo);
  }
  const std::string pieces[] = {SoNumerosStr(cUF), dataEmissao.format("yymm"), SoNumerosStr(CNPJ), "65",
                                serie, format_int("%.9lld", nNF), tpEmis, format_int("%.8lld", cNF)};
  std::string key;
  for (auto& p : pieces) key += p;
  key += std::to_string(DigVerificadorNFCe(key, 9, false));
  // 2 (cUF) + 4 (yymm) + 14 (CNPJ) + 2 + 9 + 1 (tpEmis) + 8 + 1 (check digit) = 41, so a
  // three-character serie reaches 44 when the other pieces have those lengths.
  if (key.size() == 44) return key;
  std::string diagnostic;
  for (auto& p : pieces) diagnostic += p + "*";
  return diagnostic + "X";
}

}  // namespace kor
