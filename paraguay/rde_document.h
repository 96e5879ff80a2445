// The rDE text of a sale, built from rowsets: the sale's lines with the issuer's data (the
// columns of adqVendaSignature) and its payments (those of adqRecebimentoNFCe).
#pragma once

#include <string>

#include "hostlib/datetime.h"
#include "hostlib/rowset.h"
#include "paraguay/paraguay_part.h"

namespace kor {

// The SIFEN layout's namespace (version 150).
inline constexpr const char* kSifenNamespace = "http://ekuatia.set.gov.py/sifen/xsd";

// The document and its CDC: `venda` is walked from its first row to the end, `pagamentos`
// likewise. The text is one line, in UTF-8 without accents except in the two fixed texts the
// layout enumerates with theirs. Raises std::out_of_range for a
// missing column, std::invalid_argument for a value that cannot be written (a number that is
// not an integer, a RUC or CDC piece that is not digits, a date that is empty).
DocumentoSignature montar_rDE(Rowset& venda, Rowset& pagamentos, const std::string& serie, const std::string& numero,
                              const std::string& codigoSeguranca, const std::string& tipoEmissao,
                              const DateTime& emissao);

}  // namespace kor
