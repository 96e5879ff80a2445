// <ICMS> of a goods item, by the integer value of CDCSTICMS (CST or, from 101 on, CSOSN).
#include <string>

#include "nfce/item_taxes.h"

namespace kor::nfce {
namespace {

// The column values the groups read, taken once per item.
struct IcmsRow {
  double reducao, icms_item, icms_reduzido, aliq_fcp, aliq_deson, aliq_efet, reducao_efet;
  // Reduced base: the base less its reduction percentage.
  double reduced(double base) const { return RoundDec(base - Trunc2(reducao * base / 100), 2); }
};

pugi::xml_node start(pugi::xml_node icms, const char* child, const char* code_name, const std::string& cst) {
  pugi::xml_node g = icms.append_child(child);
  put(g, "orig", "0");
  put(g, code_name, cst);
  return g;
}

// FCP on base b. Part 1 (ICMS00) writes the rate and value, part 2 also the base.
void fcp_part(pugi::xml_node g, const IcmsRow& r, ItemValues& v, double b, bool with_base) {
  if (!(r.aliq_fcp > 0)) return;
  v.fcp = RoundABNT(r.aliq_fcp / 100 * b, 2);
  if (with_base) put(g, "vBCFCP", b, 2);
  put(g, "pFCP", r.aliq_fcp, 2);
  put(g, "vFCP", v.fcp, 2);
}

// Exempted ICMS on the unreduced item base `b`: formula 1 for CST 20 and 90 (it accounts for
// the base reduction), formula 2 for CST 40. The authority refuses less than a cent.
void exemption_part(pugi::xml_node g, const IcmsRow& r, ItemValues& v, double b, bool reduction_formula) {
  if (!(r.aliq_deson > 0)) return;
  const double d = r.aliq_deson / 100;
  double deson = reduction_formula ? RoundABNT((1 - (1 - r.reducao / 100) * d) * b / (1 - d) - b, 2)
                                   : RoundABNT(d * b / (1 - d), 2);
  if (deson < 0.01) deson = 0.01;
  v.icms_deson = deson;
  put(g, "vICMSDeson", deson, 2);
  put(g, "motDesICMS", "9");
}

// The effective ICMS the consumer would have paid (CST 60, CSOSN 500); not the item's ICMS.
void effective_part(pugi::xml_node g, const IcmsRow& r, double b) {
  if (!(r.aliq_efet > 0)) return;
  const double base_efet = RoundDec((1 - r.reducao_efet / 100) * b, 2);
  put(g, "pRedBCEfet", r.reducao_efet, 2);
  put(g, "vBCEfet", base_efet, 2);
  put(g, "pICMSEfet", r.aliq_efet, 2);
  put(g, "vICMSEfet", RoundDec(r.aliq_efet / 100 * base_efet, 2), 2);
}

}  // namespace

void write_icms(pugi::xml_node imposto, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  pugi::xml_node icms = imposto.append_child("ICMS");
  const std::string& cst = venda.text(c.CDCSTICMS);
  const IcmsRow r{venda.number(c.VRPERCREDUCAO), venda.number(c.VRIMPOPRODIT), venda.number(c.VRIMPOPRODREDUZ),
                  venda.number(c.VRALIQFCP),     venda.number(c.VRALIQICMSDES), venda.number(c.VRPEALIMPFISEF),
                  venda.number(c.VRPERCREDUCAOEF)};
  const double base = item_base(v);
  v.base = base;
  switch (v.cst_icms) {
    case 0: {
      pugi::xml_node g = start(icms, "ICMS00", "CST", cst);
      v.icms = RoundABNT(r.icms_item, 2);
      put(g, "modBC", "3");
      put(g, "vBC", base, 2);
      put(g, "pICMS", v.rate, 2);
      put(g, "vICMS", v.icms, 2);
      fcp_part(g, r, v, base, false);
      break;
    }
    case 20: {
      pugi::xml_node g = start(icms, "ICMS20", "CST", cst);
      v.base = r.reduced(base);
      v.icms = r.icms_reduzido == 0 && r.reducao == 0 ? RoundABNT(r.icms_item, 2)
                                                       : RoundABNT(v.rate / 100 * v.base, 2);
      put(g, "modBC", "3");
      put(g, "pRedBC", r.reducao, 2);
      put(g, "vBC", v.base, 2);
      put(g, "pICMS", v.rate, 2);
      put(g, "vICMS", v.icms, 2);
      fcp_part(g, r, v, v.base, true);
      exemption_part(g, r, v, base, true);
      break;
    }
    case 40:
      exemption_part(start(icms, "ICMS40", "CST", cst), r, v, base, false);
      break;
    case 41:
      start(icms, "ICMS40", "CST", cst);
      break;
    case 60:
      effective_part(start(icms, "ICMS60", "CST", cst), r, base);
      break;
    case 90: {
      pugi::xml_node g = start(icms, "ICMS90", "CST", cst);
      v.base = r.reduced(base);
      v.icms = r.reducao == 0 ? RoundABNT(r.icms_item, 2) : RoundABNT(v.rate / 100 * v.base, 2);
      put(g, "modBC", "3");
      put(g, "vBC", v.base, 2);
      put(g, "pRedBC", r.reducao, 2);
      put(g, "pICMS", v.rate, 2);
      put(g, "vICMS", v.icms, 2);
      fcp_part(g, r, v, v.base, true);
      exemption_part(g, r, v, base, true);
      break;
    }
    case 102: case 103: case 300: case 400:
      start(icms, "ICMSSN102", "CSOSN", cst);
      break;
    case 500:
      effective_part(start(icms, "ICMSSN500", "CSOSN", cst), r, base);
      break;
    case 900: {
      pugi::xml_node g = start(icms, "ICMSSN900", "CSOSN", cst);
      v.base = r.reduced(base);
      v.icms = RoundABNT(v.rate / 100 * v.base, 2);
      put(g, "modBC", "3");
      put(g, "vBC", v.base, 2);
      put(g, "pRedBC", r.reducao, 2);
      put(g, "pICMS", v.rate, 2);
      put(g, "vICMS", v.icms, 2);
      break;
    }
    // No group is written for CST 10, 51 and 70 (nor for other codes), yet the first three
    // count in the document's ICMS base. Each adds the base its own-operation group would
    // declare: CST 10 the full item base (its layout has no base reduction); CST 51 and 70
    // the reduced base, as CST 20 does, since their layouts carry pRedBC (with no reduction
    // it is the full base).
    case 51: case 70:
      v.base = r.reduced(base);
      break;
    default:
      break;  // the ICMS element stays empty
  }
}

}  // namespace kor::nfce
