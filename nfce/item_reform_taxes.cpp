// The tax reform groups of one item: IS (selective tax) and IBSCBS.
#include <string>

#include "hostlib/text.h"
#include "nfce/item_taxes.h"

namespace kor::nfce {
namespace {

// One of gIBSUF, gIBSMun, gCBS: the rate, with CST 200 the reduction, then the amount.
// Returns the amount as written, so the totals add up to the items.
double write_share(XmlWriter& w, std::string_view group, std::string_view rate_name, std::string_view value_name,
                   const Rowset& venda, int rate, int amount, int reduction, int reduced_amount,
                   int effective_rate, bool reduced) {
  // The rate is written at four decimals whether or not the share is reduced; only the amount
  // source switches between the plain and the reduced column.
  w.open(group);
  w.element(rate_name, venda.number(rate), 4);
  // Rounding before writing makes the returned value equal to the element's text, so the callers'
  // sums add the same cents the document shows.
  const double value = RoundDec(venda.number(reduced ? reduced_amount : amount), 2);
  // gRed goes between the rate and the amount, and only for CST 200; other codes never reach this
  // function with reduced set.
  if (reduced) {
    w.open("gRed");
    w.element("pRedAliq", venda.number(reduction), 4);
    w.element("pAliqEfet", venda.number(effective_rate), 4);
    w.close();
  }
  w.element(value_name, value, 2);
  w.close();
  return value;
}

}  // namespace

// With an empty CDCSTIS nothing is written and v.is keeps the value it already had.
void write_is(XmlWriter& w, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  const std::string& cst = venda.text(c.CDCSTIS);
  if (EmptyString(cst)) return;
  w.open("IS");
  w.element("CSTIS", cst);
  w.element("cClassTribIS", venda.text(c.CDCLASTRIBIS));
  w.element("vBCIS", venda.number(c.VRBASECALCIS), 2);
  w.element("pIS", venda.number(c.VRPERIS), 4);
  const double especifica = venda.number(c.VRPERISESP);
  // A zero or negative specific rate leaves pISEspec out.
  if (especifica > 0) w.element("pISEspec", especifica, 4);
  w.element("uTrib", venda.text(c.SGUNIDADE));
  w.element("qTrib", v.quantity, 4);
  v.is = RoundDec(venda.number(c.VRIMPIS), 2);
  w.element("vIS", v.is, 2);
  w.close();
}

// Writes nothing when CDCSTIC is empty; any other non-integer text makes code_value throw before
// the group is opened.
void write_ibscbs(XmlWriter& w, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  const std::string& cst_text = venda.text(c.CDCSTIC);
  if (EmptyString(cst_text)) return;
  const long long cst = code_value(venda, c.CDCSTIC, "CDCSTIC", v.nItem);
  w.open("IBSCBS");
  // The base is stored before the CST check, so it is set even when the group stays empty.
  v.ibscbs_base = RoundDec(venda.number(c.VRBASECALCIC), 2);
  // Any CST besides 0 and 200 gives an empty IBSCBS element, and the share amounts keep the values
  // they already had.
  if (cst != 0 && cst != 200) {  // the group stays empty, the amounts 0
    w.close();
    return;
  }
  const bool reduced = cst == 200;
  w.element("CST", cst_text);
  w.element("cClassTrib", venda.text(c.CDCLASTRIBIC));
  w.open("gIBSCBS");
  w.element("vBC", v.ibscbs_base, 2);
  v.ibs_uf = write_share(w, "gIBSUF", "pIBSUF", "vIBSUF", venda, c.VRPERIBSUF, c.VRIMPIBSUF, c.VRPERIBSUFREDU,
                         c.VRIMPIBSUFREDU, c.VRALIQEFEIBSUF, reduced);
  v.ibs_mun = write_share(w, "gIBSMun", "pIBSMun", "vIBSMun", venda, c.VRPERIBSMUN, c.VRIMPIBSMUN,
                          c.VRPERIBSMUNREDU, c.VRIMPIBSMUNREDU, c.VRALIQEFEIBSMUN, reduced);
  // vIBS adds the two rounded shares, so it matches them: 1.23 and 0.45 give 1.68.
  w.element("vIBS", v.ibs_uf + v.ibs_mun, 2);
  v.cbs = write_share(w, "gCBS", "pCBS", "vCBS", venda, c.VRPERCBS, c.VRIMPCBS, c.VRPERCBSREDU, c.VRIMPCBSREDU,
                      c.VRALIQEFECBS, reduced);
  // Closes gIBSCBS, then IBSCBS.
  w.close();
  w.close();
}

}  // namespace kor::nfce
