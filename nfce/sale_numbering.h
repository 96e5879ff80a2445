// The register's NFC-e series and the sale's print flag.
#pragma once

#include "hostlib/database.h"

namespace kor {

// CAIXA.CDSERIECX, or the register's own code when that is null, as CDSERIENFCE.
extern const Query sql_adqNumeroSerieNFCe;
// VENDA.IDIMPVENDA of one sale.
extern const Query sql_adqIdImpVenda;

}  // namespace kor
