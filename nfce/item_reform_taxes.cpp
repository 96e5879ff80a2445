// The tax reform groups of one item: IS (selective tax) and IBSCBS.
#include <string>

#include "hostlib/text.h"
#include "nfce/item_taxes.h"

namespace kor::nfce {
namespace {

// One of gIBSUF, gIBSMun, gCBS: the rate, with CST 200 the reduction, then the amount.
// Returns the amount as written, so the totals add up to the items.
double write_share(pugi::xml_node parent, const char* group, const char* rate_name, const char* value_name,
                   const Rowset& venda, int rate, int amount, int reduction, int reduced_amount,
                   int effective_rate, bool reduced) {
  pugi::xml_node g = parent.append_child(group);
  put(g, rate_name, venda.number(rate), 4);
  const double value = RoundDec(venda.number(reduced ? reduced_amount : amount), 2);
  if (reduced) {
    pugi::xml_node red = g.append_child("gRed");
    put(red, "pRedAliq", venda.number(reduction), 4);
    put(red, "pAliqEfet", venda.number(effective_rate), 4);
  }
  put(g, value_name, value, 2);
  return value;
}

}  // namespace

void write_is(pugi::xml_node imposto, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  const std::string& cst = venda.text(c.CDCSTIS);
  if (EmptyString(cst)) return;
  pugi::xml_node g = imposto.append_child("IS");
  put(g, "CSTIS", cst);
  put(g, "cClassTribIS", venda.text(c.CDCLASTRIBIS));
  put(g, "vBCIS", venda.number(c.VRBASECALCIS), 2);
  put(g, "pIS", venda.number(c.VRPERIS), 4);
  const double especifica = venda.number(c.VRPERISESP);
  if (especifica > 0) put(g, "pISEspec", especifica, 4);
  put(g, "uTrib", venda.text(c.SGUNIDADE));
  put(g, "qTrib", v.quantity, 4);
  v.is = RoundDec(venda.number(c.VRIMPIS), 2);
  put(g, "vIS", v.is, 2);
}

void write_ibscbs(pugi::xml_node imposto, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  const std::string& cst_text = venda.text(c.CDCSTIC);
  if (EmptyString(cst_text)) return;
  const long long cst = code_value(venda, c.CDCSTIC, "CDCSTIC", v.nItem);
  pugi::xml_node g = imposto.append_child("IBSCBS");
  v.ibscbs_base = RoundDec(venda.number(c.VRBASECALCIC), 2);
  if (cst != 0 && cst != 200) return;  // the group stays empty, the amounts 0
  const bool reduced = cst == 200;
  put(g, "CST", cst_text);
  put(g, "cClassTrib", venda.text(c.CDCLASTRIBIC));
  pugi::xml_node ibscbs = g.append_child("gIBSCBS");
  put(ibscbs, "vBC", v.ibscbs_base, 2);
  v.ibs_uf = write_share(ibscbs, "gIBSUF", "pIBSUF", "vIBSUF", venda, c.VRPERIBSUF, c.VRIMPIBSUF, c.VRPERIBSUFREDU,
                         c.VRIMPIBSUFREDU, c.VRALIQEFEIBSUF, reduced);
  v.ibs_mun = write_share(ibscbs, "gIBSMun", "pIBSMun", "vIBSMun", venda, c.VRPERIBSMUN, c.VRIMPIBSMUN,
                          c.VRPERIBSMUNREDU, c.VRIMPIBSMUNREDU, c.VRALIQEFEIBSMUN, reduced);
  put(ibscbs, "vIBS", v.ibs_uf + v.ibs_mun, 2);
  v.cbs = write_share(ibscbs, "gCBS", "pCBS", "vCBS", venda, c.VRPERCBS, c.VRIMPCBS, c.VRPERCBSREDU, c.VRIMPCBSREDU,
                      c.VRALIQEFECBS, reduced);
}

}  // namespace kor::nfce
