// <imposto> of one item: vTotTrib, ICMS or ISSQN, PIS and COFINS, then the tax reform groups.
#include "nfce/item_taxes.h"

#include <stdexcept>
#include <string>

#include "hostlib/text.h"

namespace kor::nfce {
namespace {

// PIS and COFINS rates are stored as text, with a comma or a point depending on who typed
// them. ParseDecimal reads both the same way whatever the process locale, so no probe of the
// locale's decimal mark is needed. Empty reads as 0.
double rate_text(const Rowset& venda, int col, std::string_view column, int nItem) {
  const std::string& text = venda.text(col);
  if (EmptyString(text)) return 0;
  try {
    return ParseDecimal(text);
  } catch (const std::exception&) {
    throw std::runtime_error(std::string(column) + " '" + text + "' of item " + std::to_string(nItem) +
                             " is not a number");
  }
}

struct Contribution {
  std::string_view group;       // PIS, COFINS
  std::string_view aliq;        // PISAliq
  std::string_view nt;          // PISNT
  std::string_view outr;        // PISOutr
  std::string_view rate_name;   // pPIS
  std::string_view value_name;  // vPIS
};
constexpr Contribution kPIS{"PIS", "PISAliq", "PISNT", "PISOutr", "pPIS", "vPIS"};
constexpr Contribution kCOFINS{"COFINS", "COFINSAliq", "COFINSNT", "COFINSOutr", "pCOFINS", "vCOFINS"};

// Writes one of PIS, COFINS; returns the item's amount (0 when the code computes none).
double write_contribution(XmlWriter& w, const Contribution& k, long long cst, const std::string& cst_text,
                          double base, double rate) {
  w.open(k.group);
  std::string_view child;
  switch (cst) {
    case 1: case 2:
      child = k.aliq;
      break;
    case 4: case 5: case 6: case 7: case 8: case 9:
      w.open(k.nt);
      w.element("CST", cst_text);
      w.close();
      w.close();
      return 0;
    case 49: case 99:
      child = k.outr;
      break;
    default:
      w.close();  // unknown code: the group stays empty
      return 0;
  }
  const double amount = RoundABNT(rate / 100 * base, 2);
  w.open(child);
  w.element("CST", cst_text);
  w.element("vBC", base, 2);
  w.element(k.rate_name, rate, 2);
  w.element(k.value_name, amount, 2);
  w.close();
  w.close();
  return amount;
}

}  // namespace

void write_imposto(XmlWriter& w, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  w.open("imposto");
  w.element("vTotTrib", v.approx_tax, 2);
  if (v.service)
    write_issqn(w, venda, c, v);
  else
    write_icms(w, venda, c, v);
  if (!EmptyString(venda.text(c.CDCSTPISCOF))) write_pis_cofins(w, venda, c, v);
  if (venda.text(c.IDADESAOREFTRIB) == "S") {
    write_is(w, venda, c, v);
    write_ibscbs(w, venda, c, v);
  }
  w.close();
}

void write_issqn(XmlWriter& w, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  const double aliq = venda.number(c.VRALIQISS);
  v.iss = RoundABNT(aliq / 100 * v.base, 2);
  w.open("ISSQN");
  w.element("vBC", v.base, 2);
  w.element("vAliq", aliq, 2);
  w.element("vISSQN", v.iss, 2);
  w.element("cMunFG", municipio_fg(venda, c.CDESTADOIBGE, c.CDMUNICIBGE));
  w.element("cListServ", venda.text(c.CDITEMLISTASERV));
  if (v.surcharge > 0) w.element("vOutro", v.surcharge, 2);
  if (v.discount > 0) w.element("vDescIncond", v.discount, 2);
  w.element("indISS", venda.text(c.IDEXIGIBILISS));
  // Optional in the layout, and refused empty: left out when the branch has no code.
  const std::string& servico = venda.text(c.CDSERVICOISS);
  if (!EmptyString(servico)) w.element("cServico", servico);
  w.element("indIncentivo", venda.text(c.IDINCENTIVOISS));
  w.close();
}

void write_pis_cofins(XmlWriter& w, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  const std::string& cst_text = venda.text(c.CDCSTPISCOF);
  const long long cst = code_value(venda, c.CDCSTPISCOF, "CDCSTPISCOF", v.nItem);
  const double pis_rate = rate_text(venda, c.VRALIQPIS, "VRALIQPIS", v.nItem);
  const double cofins_rate = rate_text(venda, c.VRALIQCOFINS, "VRALIQCOFINS", v.nItem);
  const double base = venda.number(c.VRBCPISCOFINS);
  v.pis = write_contribution(w, kPIS, cst, cst_text, base, pis_rate);
  v.cofins = write_contribution(w, kCOFINS, cst, cst_text, base, cofins_rate);
}

}  // namespace kor::nfce
