// The item loop of the NFC-e document: one <det> per row of adqVendaNFCe, and the totals the
// closing groups sum from the items.
#pragma once

#include <string>

#include "hostlib/rowset.h"
#include "hostlib/xml_writer.h"

namespace kor {

// Sums over the items, written by the item loop and read by the total group.
// Goods are items whose IDTPIMPOSFIS is not "S"; services those where it is.
struct DocumentTotals {
  double vBC = 0;         // ICMS base (goods with CST 00, 10, 20, 51, 70, 90, 900)
  double vICMS = 0;
  double vICMSDeson = 0;
  double vFCP = 0;
  double vTotTrib = 0;    // approximate tax
  double vISS = 0;
  double goods_gross = 0, goods_discount = 0, goods_surcharge = 0, goods_pis = 0, goods_cofins = 0;
  double service_base = 0, service_discount = 0, service_surcharge = 0, service_pis = 0, service_cofins = 0;
  double vIS = 0;
  double ibscbs_base = 0, ibs_uf = 0, ibs_mun = 0, cbs = 0;

  // vNF = goods gross + service base - goods discount + goods surcharge.
  double vNF() const { return goods_gross + service_base - goods_discount + goods_surcharge; }
};

// The municipality code of the document: CDMUNICIBGE when it has 7 characters, else
// CDESTADOIBGE + CDMUNICIBGE. Reads the current row.
std::string codigo_municipio_fg(const Rowset& venda);

// Writes one <det nItem="n"> for each row of `venda`, from the first to the last,
// and adds each item's values to `totals`. Leaves the cursor at eof. Throws on a code that is
// not an integer (CDCSTICMS, non-empty CDCSTPISCOF or CDCSTIC).
void write_items(XmlWriter& w, Rowset& venda, DocumentTotals& totals);

}  // namespace kor
