// The <imposto> group of one NFC-e item (ICMS or ISSQN, PIS, COFINS, IS, IBSCBS) and what the
// item loop and the tax groups share: the item columns of adqVendaNFCe, resolved once per
// rowset, and the per-item values the document totals sum.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "hostlib/rounding.h"
#include "hostlib/rowset.h"
#include "hostlib/xml_writer.h"

namespace kor::nfce {

// Indexes of the columns the item loop reads. Every one is required: a missing column throws
// std::out_of_range naming it.
struct ItemColumns {
  int QTPRODVEND, VRUNITVEND, VRACRITVEND, VRDESITVEND;
  int CDARVPROD, NMPRODUTO, SGUNIDADE, CDCLASFISC, CDCFOPPFIS, CDCEST, CDCBENEF;
  int IDTPIMPOSFIS, VRPEALIMPFIS, VRPEALIMPFISEF, CDCSTICMS, VRPERCREDUCAO, VRPERCREDUCAOEF;
  int VRIMPOPRODIT, VRIMPOPRODREDUZ, VRALIQFCP, VRALIQICMSDES, VRALIQCREDPRES, CDCCREDPRES;
  int VRTOTTRIBIBPT;
  int CDCSTPISCOF, VRALIQPIS, VRALIQCOFINS, VRBCPISCOFINS;
  int VRALIQISS, CDITEMLISTASERV, IDEXIGIBILISS, CDSERVICOISS, IDINCENTIVOISS;
  int CDCSTIS, CDCLASTRIBIS, VRBASECALCIS, VRPERIS, VRPERISESP, VRIMPIS;
  int CDCSTIC, CDCLASTRIBIC, VRBASECALCIC;
  int VRPERIBSUF, VRIMPIBSUF, VRPERIBSUFREDU, VRIMPIBSUFREDU, VRALIQEFEIBSUF;
  int VRPERIBSMUN, VRIMPIBSMUN, VRPERIBSMUNREDU, VRIMPIBSMUNREDU, VRALIQEFEIBSMUN;
  int VRPERCBS, VRIMPCBS, VRPERCBSREDU, VRIMPCBSREDU, VRALIQEFECBS;
  int IDTPAMBNFCE, CDESTADOIBGE, CDMUNICIBGE, IDADESAOREFTRIB;

  // The indexes for `venda`. Resolving ~60 names among the query's ~130 columns costs more
  // than a whole item, so the last resolution of the thread is kept and only re-checked
  // (one name compare per column) while the rowsets keep the same shape.
  static ItemColumns of(const Rowset& venda);
};

// One item's values, computed by the item loop and the tax groups, summed into the totals.
struct ItemValues {
  int nItem = 0;
  bool service = false;     // IDTPIMPOSFIS = "S": ISSQN instead of ICMS
  long long cst_icms = 0;   // integer value of CDCSTICMS
  double quantity = 0, price = 0;
  double rate = 0;          // ICMS rate: VRPEALIMPFIS for taxed items ("T"), else 0
  double gross = 0, discount = 0, surcharge = 0;
  double base = 0;          // the item base, then the last base a group computed
  double approx_tax = 0;
  double icms = 0, fcp = 0, icms_deson = 0, iss = 0, pis = 0, cofins = 0;
  double is = 0, ibscbs_base = 0, ibs_uf = 0, ibs_mun = 0, cbs = 0;
};

// Writes <imposto> for the current row, after the item's base values (rate,
// gross, discount, surcharge, approximate tax) are in `v`; fills in the tax values.
// Throws std::runtime_error naming the column and the value when CDCSTPISCOF or CDCSTIC is
// not empty and not an integer, or a PIS/COFINS rate is not a number.
void write_imposto(XmlWriter& w, const Rowset& venda, const ItemColumns& c, ItemValues& v);

// The tax groups, in the order <imposto> holds them.
void write_icms(XmlWriter& w, const Rowset& venda, const ItemColumns& c, ItemValues& v);
void write_issqn(XmlWriter& w, const Rowset& venda, const ItemColumns& c, ItemValues& v);
void write_pis_cofins(XmlWriter& w, const Rowset& venda, const ItemColumns& c, ItemValues& v);
void write_is(XmlWriter& w, const Rowset& venda, const ItemColumns& c, ItemValues& v);
void write_ibscbs(XmlWriter& w, const Rowset& venda, const ItemColumns& c, ItemValues& v);

// The municipality code of the current row from resolved columns: CDMUNICIBGE when it has 7
// characters, else CDESTADOIBGE + CDMUNICIBGE.
std::string municipio_fg(const Rowset& venda, int cdestadoibge, int cdmunicibge);

// Integer value of a code column of the current row (blanks around allowed). Throws
// std::runtime_error naming the column, the value and the item otherwise, empty included.
long long code_value(const Rowset& venda, int col, std::string_view column, int nItem);

// The error for an item's cell that is not what its column holds (a number column's "7,50"),
// naming the column, the value and the item as code_value does.
std::runtime_error item_value_error(const BadCell& e, int nItem);

// Item base: Trunc2(quantity × price + surcharge − discount), decimal-correct (summing the
// binary product and the cents first can lose a cent: 3 × 0.7 + 0.01 − 1.23 gives 0.87).
// REQUIRES: v.gross is Trunc2(quantity × price).
double item_base(const ItemValues& v);

}  // namespace kor::nfce
