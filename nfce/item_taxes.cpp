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
  const char* group;      // PIS, COFINS
  const char* aliq;       // PISAliq
  const char* nt;         // PISNT
  const char* outr;       // PISOutr
  const char* rate_name;  // pPIS
  const char* value_name; // vPIS
};
constexpr Contribution kPIS{"PIS", "PISAliq", "PISNT", "PISOutr", "pPIS", "vPIS"};
constexpr Contribution kCOFINS{"COFINS", "COFINSAliq", "COFINSNT", "COFINSOutr", "pCOFINS", "vCOFINS"};

// Writes one of PIS, COFINS; returns the item's amount (0 when the code computes none).
double write_contribution(pugi::xml_node imposto, const Contribution& k, long long cst, const std::string& cst_text,
                          double base, std::string_view base_text, double rate) {
  pugi::xml_node group = imposto.append_child(k.group);
  const char* child = nullptr;
  switch (cst) {
    case 1: case 2:
      child = k.aliq;
      break;
    case 4: case 5: case 6: case 7: case 8: case 9:
      put(group.append_child(k.nt), "CST", cst_text);
      return 0;
    case 49: case 99:
      child = k.outr;
      break;
    default:
      return 0;  // unknown code: the group stays empty
  }
  const double amount = RoundABNT(rate / 100 * base, 2);
  pugi::xml_node g = group.append_child(child);
  put(g, "CST", cst_text);
  put(g, "vBC", base_text);
  put(g, k.rate_name, rate, 2);
  put(g, k.value_name, amount, 2);
  return amount;
}

}  // namespace

void write_imposto(pugi::xml_node det, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  pugi::xml_node imposto = det.append_child("imposto");
  put(imposto, "vTotTrib", v.approx_tax, 2);
  if (v.service)
    write_issqn(imposto, venda, c, v);
  else
    write_icms(imposto, venda, c, v);
  if (!EmptyString(venda.text(c.CDCSTPISCOF))) write_pis_cofins(imposto, venda, c, v);
  if (venda.text(c.IDADESAOREFTRIB) == "S") {
    write_is(imposto, venda, c, v);
    write_ibscbs(imposto, venda, c, v);
  }
}

void write_issqn(pugi::xml_node imposto, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  const double aliq = venda.number(c.VRALIQISS);
  v.iss = RoundABNT(aliq / 100 * v.base, 2);
  pugi::xml_node g = imposto.append_child("ISSQN");
  put(g, "vBC", v.base, 2);
  put(g, "vAliq", aliq, 2);
  put(g, "vISSQN", v.iss, 2);
  put(g, "cMunFG", municipio_fg(venda, c.CDESTADOIBGE, c.CDMUNICIBGE));
  put(g, "cListServ", venda.text(c.CDITEMLISTASERV));
  if (v.surcharge > 0) put(g, "vOutro", v.surcharge, 2);
  if (v.discount > 0) put(g, "vDescIncond", v.discount, 2);
  put(g, "indISS", venda.text(c.IDEXIGIBILISS));
  // Optional in the layout, and refused empty: left out when the branch has no code.
  const std::string& servico = venda.text(c.CDSERVICOISS);
  if (!EmptyString(servico)) put(g, "cServico", servico);
  put(g, "indIncentivo", venda.text(c.IDINCENTIVOISS));
}

void write_pis_cofins(pugi::xml_node imposto, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  const std::string& cst_text = venda.text(c.CDCSTPISCOF);
  const long long cst = code_value(venda, c.CDCSTPISCOF, "CDCSTPISCOF", v.nItem);
  const double pis_rate = rate_text(venda, c.VRALIQPIS, "VRALIQPIS", v.nItem);
  const double cofins_rate = rate_text(venda, c.VRALIQCOFINS, "VRALIQCOFINS", v.nItem);
  const double base = venda.number(c.VRBCPISCOFINS);
  const std::string base_text = FormatDecimal(base, 2);
  v.pis = write_contribution(imposto, kPIS, cst, cst_text, base, base_text, pis_rate);
  v.cofins = write_contribution(imposto, kCOFINS, cst, cst_text, base, base_text, cofins_rate);
}

}  // namespace kor::nfce
