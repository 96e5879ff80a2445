/*
 * Draws the next note number from the host's numbering for branch, series and environment, and a
 * security code redrawn until validaNrLanc accepts it for that number.
 */
#include <cstdio>

#include "hostlib/connection_services.h"
#include "nfce/access_key.h"
#include "paraguay/paraguay_part.h"

namespace kor {

std::string ParaguayPart::getNrNotaSignature(const std::string& CDFILIAL, const std::string& serie,
                                             const std::string& ambiente) {
  TdtmKorProxCodigo numeracao(adcFuncoesNFCe);
  return std::to_string(numeracao.PrxNumeroNFCe(CDFILIAL, serie, ambiente));
}

std::string ParaguayPart::getNrLancSignature(const std::string& numero) {
  long long codigo;
  do codigo = draw_code(999'999'999);
  while (!validaNrLanc(codigo, numero));
  char text[16];
  // Zero-padded to nine digits, so 4821 becomes "000004821".
  std::snprintf(text, sizeof text, "%.9lld", codigo);
  return text;
}

}  // namespace kor
