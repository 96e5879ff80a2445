// The monthly stock document, built from rowsets so that it needs no database.
#pragma once

#include <functional>
#include <pugixml.hpp>
#include <string>

#include "hostlib/rowset.h"

namespace kor {

// A product's acquisitions in the month: the first detail row and the two tax sums (0 when
// a query has no row).
struct AquisicaoEstoque {
  double quantidade = 0, valorUnitario = 0, valorTotal = 0;
  double icmsFornecedor = 0, baseICMSST = 0, icmsST = 0;
};

// Fills `doc` with Estoque for `empresa`'s current row (CDINSCESTAEMPR), the month ending on
// `ultimoDia` ("yyyy-mm-dd") and every row of `produtos`; `aquisicao` gives the current
// product's acquisitions.
void montar_estoque(pugi::xml_document& doc, const Rowset& empresa, const std::string& ultimoDia, Rowset& produtos,
                    const std::function<AquisicaoEstoque(const Rowset&)>& aquisicao);

}  // namespace kor
