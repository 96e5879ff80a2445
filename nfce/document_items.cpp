// The item loop: one <det> per row of adqVendaNFCe with <prod> and <imposto>, and the
// item values summed into the document totals.
#include "nfce/document_items.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "hostlib/rounding.h"
#include "hostlib/text.h"
#include "nfce/document_xml.h"
#include "nfce/item_taxes.h"

namespace kor {

using nfce::ItemColumns;
using nfce::ItemValues;

namespace {

constexpr std::string_view kProdutoHomologacao =
    "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

// Blanks (bytes up to the space) removed at both ends.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// RemoveCaracter after Latin-1 bytes are repaired (what the writer does to every text),
// before the name is trimmed. Printable ASCII is left as it is.
std::string_view cleaned(const std::string& name, std::string& buffer) {
  for (char ch : name)
    if (ch < ' ' || ch > '~') return fits_xml_text(name) ? std::string_view(name) : (buffer = xml_text(name));
  return name;
}

std::string without(std::string_view s, std::string_view chars) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s)
    if (chars.find(ch) == std::string_view::npos) out += ch;
  return out;
}

// CSTs of goods that may carry a CEST code.
bool takes_cest(long long cst) {
  switch (cst) {
    case 10: case 30: case 60: case 70: case 90: case 201: case 202: case 203: case 500: case 900:
      return true;
    default:
      return false;
  }
}

// CSTs whose item base counts in the document's ICMS base.
bool in_icms_base(long long cst) {
  switch (cst) {
    case 0: case 10: case 20: case 51: case 70: case 90: case 900:
      return true;
    default:
      return false;
  }
}

// Presumed credit, on the values before the discount rule; its ICMS value is not the item's.
void write_gcred(XmlWriter& w, const Rowset& venda, const ItemColumns& c, const ItemValues& v) {
  const double credit_rate = venda.number(c.VRALIQCREDPRES);
  const double icms = venda.number(c.VRPERCREDUCAO) > 0 ? RoundABNT(venda.number(c.VRIMPOPRODREDUZ), 2)
                                                         : RoundABNT(venda.number(c.VRIMPOPRODIT), 2);
  const double net = nfce::item_base(v);
  const double credit = icms - RoundABNT(credit_rate / 100 * net, 2);
  w.open("gCred");
  w.element("cCredPresumido", venda.text(c.CDCCREDPRES));
  w.element("pCredPresumido", credit_rate, 2);
  w.element("vCredPresumido", credit, 2);
  w.close();
}

void write_prod(XmlWriter& w, const Rowset& venda, const ItemColumns& c, ItemValues& v) {
  w.open("prod");
  w.element("cProd", venda.text(c.CDARVPROD));
  w.fixed("cEAN", "SEM GTIN");
  if (v.nItem == 1 && venda.text(c.IDTPAMBNFCE) == "2")
    w.element("xProd", kProdutoHomologacao);
  else {
    std::string buffer;
    w.element("xProd", nfce::fit(trimmed(cleaned(venda.text(c.NMPRODUTO), buffer)), 120));
  }
  w.element("NCM", v.service ? std::string_view("00") : std::string_view(venda.text(c.CDCLASFISC)));
  if (takes_cest(v.cst_icms)) {
    const std::string& cest = venda.text(c.CDCEST);
    if (!EmptyString(cest)) w.element("CEST", without(cest, "."));
  }
  const std::string& cbenef = venda.text(c.CDCBENEF);
  if (utf8_length(cbenef) > 7) w.element("cBenef", trimmed(without(cbenef, ",.")));
  if (venda.number(c.VRALIQCREDPRES) > 0) write_gcred(w, venda, c, v);
  w.element("CFOP", venda.text(c.CDCFOPPFIS));
  const std::string& unidade = venda.text(c.SGUNIDADE);
  w.element("uCom", unidade);
  w.element("qCom", v.quantity, 4);
  w.element("vUnCom", v.price, 10);
  w.element("vProd", v.gross, 2);
  w.fixed("cEANTrib", "SEM GTIN");
  w.element("uTrib", unidade);
  w.element("qTrib", v.quantity, 4);
  w.element("vUnTrib", v.price, 10);
  // A discount above the gross absorbs the surcharge: the net of both goes as discount.
  if (v.discount > 0 && v.discount > v.gross) {
    v.discount = RoundDec(v.discount - v.surcharge, 2);
    v.surcharge = 0;
  }
  // The layout refuses a zero or negative vDesc; an adjusted discount can drop to either.
  if (v.discount > 0) w.element("vDesc", v.discount, 2);
  if (v.surcharge > 0) w.element("vOutro", v.surcharge, 2);
  w.fixed("indTot", "1");
  w.close();
}

void add_to_totals(const ItemValues& v, DocumentTotals& t) {
  if (!v.service && in_icms_base(v.cst_icms)) t.vBC += v.base;
  t.vICMS += v.icms;
  t.vICMSDeson += v.icms_deson;
  t.vFCP += v.fcp;
  t.vTotTrib += v.approx_tax;
  t.vISS += v.iss;
  if (v.service) {
    t.service_base += v.base;
    t.service_discount += v.discount;
    t.service_surcharge += v.surcharge;
    t.service_pis += v.pis;
    t.service_cofins += v.cofins;
  } else {
    t.goods_gross += v.gross;
    t.goods_discount += v.discount;
    t.goods_surcharge += v.surcharge;
    t.goods_pis += v.pis;
    t.goods_cofins += v.cofins;
  }
  t.vIS += v.is;
  t.ibscbs_base += v.ibscbs_base;
  t.ibs_uf += v.ibs_uf;
  t.ibs_mun += v.ibs_mun;
  t.cbs += v.cbs;
}

void write_item(XmlWriter& w, const Rowset& venda, const ItemColumns& c, size_t rows, int nItem,
                DocumentTotals& totals) {
  ItemValues v;
  v.nItem = nItem;
  const std::string& kind = venda.text(c.IDTPIMPOSFIS);
  v.service = kind == "S";
  // A service writes ISSQN, not ICMS: it may have no ICMS code, which then only rules out CEST.
  v.cst_icms = v.service && EmptyString(venda.text(c.CDCSTICMS))
                   ? -1
                   : nfce::code_value(venda, c.CDCSTICMS, "CDCSTICMS", nItem);
  v.quantity = venda.number(c.QTPRODVEND);
  v.price = venda.number(c.VRUNITVEND);
  v.rate = kind == "T" ? venda.number(c.VRPEALIMPFIS) : 0;
  v.discount = Trunc2(venda.number(c.VRDESITVEND));
  v.surcharge = Trunc2(venda.number(c.VRACRITVEND));
  v.gross = Trunc2(v.price * v.quantity);
  // The stored amount is the sale's; each row carries its share.
  v.approx_tax = Trunc2(venda.number(c.VRTOTTRIBIBPT) / static_cast<double>(rows));

  w.open("det");
  w.attribute("nItem", nItem);
  write_prod(w, venda, c, v);
  v.base = nfce::item_base(v);
  nfce::write_imposto(w, venda, c, v);
  w.close();
  add_to_totals(v, totals);
}

}  // namespace

std::string codigo_municipio_fg(const Rowset& venda) {
  if (venda.eof()) return {};
  return nfce::municipio_fg(venda, venda.require("CDESTADOIBGE"), venda.require("CDMUNICIBGE"));
}

void write_items(XmlWriter& w, Rowset& venda, DocumentTotals& totals) {
  const size_t rows = venda.size();
  if (rows == 0) return;
  const ItemColumns c = ItemColumns::of(venda);
  int nItem = 1;
  for (venda.first(); !venda.eof(); venda.next(), ++nItem) {
    try {
      write_item(w, venda, c, rows, nItem, totals);
    } catch (const BadCell& e) {
      throw nfce::item_value_error(e, nItem);
    }
  }
}

}  // namespace kor
