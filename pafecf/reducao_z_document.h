// The Reduction Z document, built from rowsets so that it needs no database.
#pragma once

#include <functional>
#include <pugixml.hpp>
#include <string>

#include "hostlib/rowset.h"

namespace kor {

// The name of the current partial-totalizer row: CDORDALIQIMPR + "T" + the rate in
// hundredths (4 digits) for a taxed rate, IDTPIMPOSFIS + "1" for a zero rate.
std::string nome_totalizador(const Rowset& totalizador);

// One Produto under `produtosServicos` per run of consecutive rows with the same CDARVPROD
// (the rows come ordered by it), with the five sums of the run. A run whose code is empty is
// grouped like any other.
void agrupar_produtos(Rowset& produtos, pugi::xml_node produtosServicos);

// Fills `doc` with ReducaoZ from the current rows of `empresa` (CDINSCESTAEMPR) and `reducao`
// (the REDUCAOZ row) and the rows of `totalizadores`; `produtos_de` gives the products of
// the current totalizer row. A day without totalizers gets the default "01T1700" with "0,00".
void montar_reducao_z(pugi::xml_document& doc, const Rowset& empresa, const Rowset& reducao,
                      Rowset& totalizadores, const std::function<Rowset(const Rowset&)>& produtos_de);

}  // namespace kor
