#include <stdexcept>

#include "hostlib/check_digit.h"
#include "hostlib/text.h"
#include "paraguay/paraguay_part.h"

namespace kor {
namespace {

// The piece zero-filled to `width`; a piece that is not all digits, or wider, cannot be part
// of a CDC the authority accepts.
std::string piece(const char* name, const std::string& value, int width) {
  const std::string filled = Ajusta(value, width);
  if (value.empty() || filled.size() != static_cast<size_t>(width) || SoNumerosStr(filled) != filled)
    throw std::invalid_argument("CDC: " + std::string(name) + " '" + value + "' is not a number of at most " +
                                std::to_string(width) + " digits");
  return filled;
}

}  // namespace

std::string ParaguayPart::gerarChaveAcessoSignature(const std::string& tipoDocumento, const std::string& ruc,
                                                    const std::string& dvRuc, const std::string& estabelecimento,
                                                    const std::string& pontoExpedicao, const std::string& numero,
                                                    const std::string& tipoContribuinte,
                                                    const std::string& tipoEmissao,
                                                    const std::string& codigoSeguranca, const DateTime& emissao) {
  std::string cdc = piece("document type", tipoDocumento, 2) + piece("RUC", ruc, 8) +
                    piece("RUC check digit", dvRuc, 1) + piece("establishment", estabelecimento, 3) +
                    piece("point of issue", pontoExpedicao, 3) + piece("document number", numero, 7) +
                    piece("taxpayer type", tipoContribuinte, 1) + emissao.format("yyyymmdd") +
                    piece("emission type", tipoEmissao, 1) + piece("security code", codigoSeguranca, 9);
  // The authority's modulo 11 runs the weights up to 11 (an NF-e key stops at 9).
  cdc += std::to_string(DigVerificadorNFCe(cdc, 11));
  return cdc;
}

}  // namespace kor
