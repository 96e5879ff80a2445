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

pugi::xml_node start(pugi::xml_node icms, const char* child, const char* code_name, const std::string& cst) {
  pugi::xml_node g = icms.append_child(child);
  put(g, "orig", "0");
  put(g, code_name, cst);
  return g;
}

// FCP on base b. Part 1 (ICMS00) writes the rate and value, part 2 also the base.
void fcp_part(pugi::xml_node g, const IcmsRow& r, ItemValues& v, double b, bool with_base) {
  const double aliq = r.aliq_fcp();
  if (!(aliq > 0)) return;
  v.fcp = RoundABNT(aliq / 100 * b, 2);
  if (with_base) put(g, "vBCFCP", b, 2);
  put(g, "pFCP", aliq, 2);
  put(g, "vFCP", v.fcp, 2);
}

// Exempted ICMS on the unreduced item base `b`: formula 1 for CST 20 and 90 (it accounts for
// the base reduction), formula 2 for CST 40. The authority refuses less than a cent.
void exemption_part(pugi::xml_node g, const IcmsRow& r, ItemValues& v, double b, double reducao,
                    bool reduction_formula) {
  const double aliq = r.aliq_deson();
  if (!(aliq > 0)) return;
  const double d = aliq / 100;
  double deson = reduction_formula ? RoundABNT((1 - (1 - reducao / 100) * d) * b / (1 - d) - b, 2)
                                   : RoundABNT(d * b / (1 - d), 2);
  if (deson < 0.01) deson = 0.01;
  v.icms_deson = deson;
  put(g, "vICMSDeson", deson, 2);
  put(g, "motDesICMS", "9");
}

// The effective ICMS the consumer would have paid (CST 60, CSOSN 500); not the item's ICMS.
void effective_part(pugi::xml_node g, const Rowset& venda, const ItemColumns& c, double b) {
  const double aliq = venda.number(c.VRPEALIMPFISEF);
  if (!(aliq > 0)) return;
  const double reducao = venda.number(c.VRPERCREDUCAOEF);
  const double base_efet = RoundDec((1 - reducao / 100) * b, 2);
  put(g, "pRedBCEfet", reducao, 2);
  put(g, "vBCEfet", base_efet, 2);
  put(g, "pICMSEfet", aliq, 2);
  put(g, "vICMSEfet", RoundDec(aliq / 100 * base_efet, 2), 2);
}

}  // namespace

void write_icms(pugi::xml_node imposto, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  pugi::xml_node icms = imposto.append_child("ICMS");
  const std::string& cst = venda.text(c.CDCSTICMS);
  const IcmsRow r{venda, c};
  const double base = v.base;
  switch (v.cst_icms) {
    case 0: {
      pugi::xml_node g = start(icms, "ICMS00", "CST", cst);
      v.icms = r.icms_item();
      put(g, "modBC", "3");
      put(g, "vBC", base, 2);
      put(g, "pICMS", v.rate, 2);
      put(g, "vICMS", v.icms, 2);
      fcp_part(g, r, v, base, false);
      break;
    }
    case 20: {
      pugi::xml_node g = start(icms, "ICMS20", "CST", cst);
      const double reducao = r.reducao();
      v.base = reduced(base, reducao);
      v.icms = venda.number(c.VRIMPOPRODREDUZ) == 0 && reducao == 0 ? r.icms_item()
                                                                     : RoundABNT(v.rate / 100 * v.base, 2);
      put(g, "modBC", "3");
      put(g, "pRedBC", reducao, 2);
      put(g, "vBC", v.base, 2);
      put(g, "pICMS", v.rate, 2);
      put(g, "vICMS", v.icms, 2);
      fcp_part(g, r, v, v.base, true);
      exemption_part(g, r, v, base, reducao, true);
      break;
    }
    case 40:
      exemption_part(start(icms, "ICMS40", "CST", cst), r, v, base, 0, false);
      break;
    case 41:
      start(icms, "ICMS40", "CST", cst);
      break;
    case 60:
      effective_part(start(icms, "ICMS60", "CST", cst), venda, c, base);
      break;
    case 90: {
      pugi::xml_node g = start(icms, "ICMS90", "CST", cst);
      const double reducao = r.reducao();
      v.base = reduced(base, reducao);
      v.icms = reducao == 0 ? r.icms_item() : RoundABNT(v.rate / 100 * v.base, 2);
      put(g, "modBC", "3");
      put(g, "vBC", v.base, 2);
      put(g, "pRedBC", reducao, 2);
      put(g, "pICMS", v.rate, 2);
      put(g, "vICMS", v.icms, 2);
      fcp_part(g, r, v, v.base, true);
      exemption_part(g, r, v, base, reducao, true);
      break;
    }
    case 102: case 103: case 300: case 400:
      start(icms, "ICMSSN102", "CSOSN", cst);
      break;
    case 500:
      effective_part(start(icms, "ICMSSN500", "CSOSN", cst), venda, c, base);
      break;
    case 900: {
      pugi::xml_node g = start(icms, "ICMSSN900", "CSOSN", cst);
      const double reducao = r.reducao();
      v.base = reduced(base, reducao);
      v.icms = RoundABNT(v.rate / 100 * v.base, 2);
      put(g, "modBC", "3");
      put(g, "vBC", v.base, 2);
      put(g, "pRedBC", reducao, 2);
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
      v.base = reduced(base, r.reducao());
      break;
    default:
      break;  // the ICMS element stays empty
  }
}

}  // namespace kor::nfce
