// <ICMS> of a goods item, by the integer value of CDCSTICMS (CST or, from 101 on, CSOSN).
#include <string>

#include "nfce/item_taxes.h"

namespace kor::nfce {
namespace {

// The columns of the ICMS groups, read when a group needs them.
struct IcmsRow {
  const Rowset& venda;
  const ItemColumns& c;
  double reducao() const { return venda.number(c.VRPERCREDUCAO); }
  double aliq_fcp() const { return venda.number(c.VRALIQFCP); }
  double aliq_deson() const { return venda.number(c.VRALIQICMSDES); }
  // The stored ICMS amount, rounded.
  double icms_item() const { return RoundABNT(venda.number(c.VRIMPOPRODIT), 2); }
};

// Reduced base: the base less its reduction percentage.
double reduced(double base, double reducao) {
  return reducao == 0 ? base : RoundDec(base - Trunc2(reducao * base / 100), 2);
}

// Opens the group and writes its origin and code; the caller closes it.
void start(XmlWriter& w, std::string_view group, std::string_view code_name, const std::string& cst) {
  w.open(group);
  w.fixed("orig", "0");
  w.element(code_name, cst);
}

// FCP on base b. The first form (ICMS00) writes the rate and value, the second also the base.
void fcp_part(XmlWriter& w, const IcmsRow& r, ItemValues& v, double b, bool with_base) {
  const double aliq = r.aliq_fcp();
  if (!(aliq > 0)) return;
  v.fcp = RoundABNT(aliq / 100 * b, 2);
  if (with_base) w.element("vBCFCP", b, 2);
  w.element("pFCP", aliq, 2);
  w.element("vFCP", v.fcp, 2);
}

// Exempted ICMS on the unreduced item base `b`: formula 1 for CST 20 and 90 (it accounts for
// the base reduction), formula 2 for CST 40. The authority refuses less than a cent.
void exemption_part(XmlWriter& w, const IcmsRow& r, ItemValues& v, double b, double reducao,
                    bool reduction_formula) {
  const double aliq = r.aliq_deson();
  if (!(aliq > 0)) return;
  const double d = aliq / 100;
  double deson = reduction_formula ? RoundABNT((1 - (1 - reducao / 100) * d) * b / (1 - d) - b, 2)
                                   : RoundABNT(d * b / (1 - d), 2);
  if (deson < 0.01) deson = 0.01;
  v.icms_deson = deson;
  w.element("vICMSDeson", deson, 2);
  w.fixed("motDesICMS", "9");
}

// The effective ICMS the consumer would have paid (CST 60, CSOSN 500); not the item's ICMS.
void effective_part(XmlWriter& w, const Rowset& venda, const ItemColumns& c, double b) {
  const double aliq = venda.number(c.VRPEALIMPFISEF);
  if (!(aliq > 0)) return;
  const double reducao = venda.number(c.VRPERCREDUCAOEF);
  const double base_efet = RoundDec((1 - reducao / 100) * b, 2);
  w.element("pRedBCEfet", reducao, 2);
  w.element("vBCEfet", base_efet, 2);
  w.element("pICMSEfet", aliq, 2);
  w.element("vICMSEfet", RoundDec(aliq / 100 * base_efet, 2), 2);
}

}  // namespace

void write_icms(XmlWriter& w, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  w.open("ICMS");
  const std::string& cst = venda.text(c.CDCSTICMS);
  const IcmsRow r{venda, c};
  const double base = v.base;
  switch (v.cst_icms) {
    case 0: {
      start(w, "ICMS00", "CST", cst);
      v.icms = r.icms_item();
      w.fixed("modBC", "3");
      w.element("vBC", base, 2);
      w.element("pICMS", v.rate, 2);
      w.element("vICMS", v.icms, 2);
      fcp_part(w, r, v, base, false);
      w.close();
      break;
    }
    case 20: {
      start(w, "ICMS20", "CST", cst);
      const double reducao = r.reducao();
      v.base = reduced(base, reducao);
      v.icms = venda.number(c.VRIMPOPRODREDUZ) == 0 && reducao == 0 ? r.icms_item()
                                                                     : RoundABNT(v.rate / 100 * v.base, 2);
      w.fixed("modBC", "3");
      w.element("pRedBC", reducao, 2);
      w.element("vBC", v.base, 2);
      w.element("pICMS", v.rate, 2);
      w.element("vICMS", v.icms, 2);
      fcp_part(w, r, v, v.base, true);
      exemption_part(w, r, v, base, reducao, true);
      w.close();
      break;
    }
    case 40:
      start(w, "ICMS40", "CST", cst);
      exemption_part(w, r, v, base, 0, false);
      w.close();
      break;
    case 41:
      start(w, "ICMS40", "CST", cst);
      w.close();
      break;
    case 60:
      start(w, "ICMS60", "CST", cst);
      effective_part(w, venda, c, base);
      w.close();
      break;
    case 90: {
      start(w, "ICMS90", "CST", cst);
      const double reducao = r.reducao();
      v.base = reduced(base, reducao);
      v.icms = reducao == 0 ? r.icms_item() : RoundABNT(v.rate / 100 * v.base, 2);
      w.fixed("modBC", "3");
      w.element("vBC", v.base, 2);
      w.element("pRedBC", reducao, 2);
      w.element("pICMS", v.rate, 2);
      w.element("vICMS", v.icms, 2);
      fcp_part(w, r, v, v.base, true);
      exemption_part(w, r, v, base, reducao, true);
      w.close();
      break;
    }
    case 102: case 103: case 300: case 400:
      start(w, "ICMSSN102", "CSOSN", cst);
      w.close();
      break;
    case 500:
      start(w, "ICMSSN500", "CSOSN", cst);
      effective_part(w, venda, c, base);
      w.close();
      break;
    case 900: {
      start(w, "ICMSSN900", "CSOSN", cst);
      const double reducao = r.reducao();
      v.base = reduced(base, reducao);
      v.icms = RoundABNT(v.rate / 100 * v.base, 2);
      w.fixed("modBC", "3");
      w.element("vBC", v.base, 2);
      w.element("pRedBC", reducao, 2);
      w.element("pICMS", v.rate, 2);
      w.element("vICMS", v.icms, 2);
      w.close();
      break;
    }
    // No group is written for CST 10, 51 and 70 (nor for other codes), yet the first three
    // count in the document's ICMS base. Each adds the base its own-operation group would
    // declare: CST 10 the full item base (its layout has no base reduction); CST 51 and 70
    // the reduced base, as CST 20 does, since their layouts carry pRedBC (with no reduction
    // it is the full base).
    case 51: case 70:
      v.base = reduced(base, r.reducao());
      break;
    default:
      break;  // the ICMS element stays empty
  }
  w.close();
}

}  // namespace kor::nfce
