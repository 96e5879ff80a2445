// The item loop from rowsets: prod and its discount rule, CEST, cBenef and gCred, the ICMS
// code table, ISSQN, PIS and COFINS rates under two locales, IS and IBSCBS, the per-item
// approximate tax, the totals, and the errors on codes that are not integers.
#include "nfce/document_items.h"
#include "nfce/item_taxes.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <clocale>
#include <cmath>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hostlib/rounding.h"
#include "hostlib/xml_writer.h"
#include "support/xml_schema.h"

namespace kor {
namespace {

using Column = std::pair<const char*, const char*>;
using Overrides = std::vector<Column>;

// A taxed good (CST 00, 18 %) of 10.00 with every item column the loop reads; cases change
// a few columns.
const std::vector<Column> kItem = {
    {"QTPRODVEND", "1"},           {"VRUNITVEND", "10"},        {"VRACRITVEND", "0"},
    {"VRDESITVEND", nullptr},      {"CDARVPROD", "1001"},       {"NMPRODUTO", "AGUA MINERAL 500ML"},
    {"SGUNIDADE", "UN"},           {"CDCLASFISC", "22011000"},  {"CDCFOPPFIS", "5102"},
    {"CDCEST", "03.001.00"},       {"CDCBENEF", nullptr},       {"IDTPIMPOSFIS", "T"},
    {"VRPEALIMPFIS", "18"},        {"VRPEALIMPFISEF", "0"},     {"CDCSTICMS", "00"},
    {"VRPERCREDUCAO", "0"},        {"VRPERCREDUCAOEF", "0"},    {"VRIMPOPRODIT", "1.8"},
    {"VRIMPOPRODREDUZ", "0"},      {"VRALIQFCP", "0"},          {"VRALIQICMSDES", "0"},
    {"VRALIQCREDPRES", "0"},       {"CDCCREDPRES", nullptr},    {"VRTOTTRIBIBPT", "0"},
    {"CDCSTPISCOF", nullptr},      {"VRALIQPIS", nullptr},      {"VRALIQCOFINS", nullptr},
    {"VRBCPISCOFINS", "0"},        {"VRALIQISS", "0"},          {"CDITEMLISTASERV", nullptr},
    {"IDEXIGIBILISS", nullptr},    {"CDSERVICOISS", nullptr},   {"IDINCENTIVOISS", nullptr},
    {"CDCSTIS", nullptr},          {"CDCLASTRIBIS", nullptr},   {"VRBASECALCIS", nullptr},
    {"VRPERIS", nullptr},          {"VRPERISESP", nullptr},     {"VRIMPIS", nullptr},
    {"CDCSTIC", nullptr},          {"CDCLASTRIBIC", nullptr},   {"VRBASECALCIC", nullptr},
    {"VRPERIBSUF", nullptr},       {"VRIMPIBSUF", nullptr},     {"VRPERIBSUFREDU", nullptr},
    {"VRIMPIBSUFREDU", nullptr},   {"VRALIQEFEIBSUF", nullptr}, {"VRPERIBSMUN", nullptr},
    {"VRIMPIBSMUN", nullptr},      {"VRPERIBSMUNREDU", nullptr}, {"VRIMPIBSMUNREDU", nullptr},
    {"VRALIQEFEIBSMUN", nullptr},  {"VRPERCBS", nullptr},       {"VRIMPCBS", nullptr},
    {"VRPERCBSREDU", nullptr},     {"VRIMPCBSREDU", nullptr},   {"VRALIQEFECBS", nullptr},
    {"IDTPAMBNFCE", "1"},          {"CDESTADOIBGE", "35"},      {"CDMUNICIBGE", "3550308"},
    {"IDADESAOREFTRIB", "N"},
};

// A service item (ISSQN) of 10.00.
const Overrides kService = {{"IDTPIMPOSFIS", "S"},    {"VRALIQISS", "5"},         {"CDITEMLISTASERV", "17.11"},
                            {"IDEXIGIBILISS", "1"},   {"CDSERVICOISS", "1711"},   {"IDINCENTIVOISS", "2"},
                            {"CDCSTICMS", "41"}};

// The rowset of adqVendaNFCe with one row per item; `lower` names the columns in lower case,
// as PostgreSQL returns them.
Rowset sale(const std::vector<Overrides>& items, bool lower = false) {
  // Column names are taken from kItem, lower-cased when asked, so the loop can be tried with
  // another case.
  std::vector<std::string> names;
  for (const auto& [name, value] : kItem) {
    std::string n = name;
    if (lower)
      for (auto& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    names.push_back(n);
  }
  std::vector<std::vector<Cell>> rows;
  // Each row starts from the defaults and then applies the overrides in order. A later entry for
  // the same column wins, which the reform tests rely on when they push a replacement.
  for (const auto& item : items) {
    std::vector<Cell> row;
    for (const auto& [name, value] : kItem) row.push_back(value ? Cell(value) : std::nullopt);
    for (const auto& [name, value] : item) {
      size_t i = 0;
      while (i < kItem.size() && std::string(kItem[i].first) != name) ++i;
      // An override naming a column kItem lacks throws, so a misspelt column fails the test
      // instead of silently testing the default.
      if (i == kItem.size()) throw std::logic_error(std::string("fixture has no column ") + name);
      row[i] = value ? Cell(value) : std::nullopt;
    }
    rows.push_back(std::move(row));
  }
  return Rowset(std::move(names), std::move(rows));
}

std::string raw(pugi::xml_node n) {
  // A missing node prints as "(none)", so a comparison against it fails with a visible value.
  if (!n) return "(none)";
  std::ostringstream out;
  n.print(out, "", pugi::format_raw);
  return out.str();
}

// Built is returned through unique_ptr, so doc keeps one address and the infNFe node stays valid.
struct Built {
  std::string xml;           // the writer's text: <NFe><infNFe>the items</infNFe></NFe>
  pugi::xml_document doc;    // the text read back, to find elements
  pugi::xml_node infNFe;
  DocumentTotals totals;

  // Finds the item by its nItem attribute, not by its position among the children.
  pugi::xml_node det(int n = 1) const {
    return infNFe.find_child_by_attribute("det", "nItem", std::to_string(n).c_str());
  }
  pugi::xml_node prod(int n = 1) const { return det(n).child("prod"); }
  pugi::xml_node imposto(int n = 1) const { return det(n).child("imposto"); }
  // The serialised children of <prod> strictly between two elements.
  std::string prod_between(const char* after, const char* before, int n = 1) const {
    std::string out;
    bool in = false;
    for (pugi::xml_node ch : prod(n).children()) {
      if (std::string(ch.name()) == before) break;
      if (in) out += raw(ch);
      if (std::string(ch.name()) == after) in = true;
    }
    return out;
  }
};

// The items are written inside NFe and infNFe, so a depth of 2 afterwards shows the loop closed
// everything it opened.
std::unique_ptr<Built> build_rows(Rowset venda) {
  auto b = std::make_unique<Built>();
  XmlWriter w;
  w.open("NFe");
  w.open("infNFe");
  write_items(w, venda, b->totals);
  EXPECT_EQ(w.depth(), 2u) << "every element the loop opens is closed";
  w.close();
  w.close();
  b->xml = w.take();
  // parse_ws_pcdata keeps whitespace-only text as nodes, so stray whitespace from the writer shows
  // up in the serialised comparisons.
  const auto read = b->doc.load_buffer(b->xml.data(), b->xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  EXPECT_TRUE(read) << read.description() << "\n" << b->xml;
  b->infNFe = b->doc.child("NFe").child("infNFe");
  EXPECT_TRUE(venda.eof()) << "the loop leaves the cursor at eof";
  return b;
}
std::unique_ptr<Built> build(const std::vector<Overrides>& items) { return build_rows(sale(items)); }

TEST(DocumentItems, ProdOfAGood) {
  // qCom and qTrib have four decimals and the unit prices ten. vProd is 3 × 0.7 = 2.10. Both EAN
  // fields are SEM GTIN.
  auto b = build({{{"QTPRODVEND", "3"}, {"VRUNITVEND", "0.7"}}});
  EXPECT_EQ(raw(b->prod()),
            "<prod><cProd>1001</cProd><cEAN>SEM GTIN</cEAN><xProd>AGUA MINERAL 500ML</xProd><NCM>22011000</NCM>"
            "<CFOP>5102</CFOP><uCom>UN</uCom><qCom>3.0000</qCom><vUnCom>0.7000000000</vUnCom><vProd>2.10</vProd>"
            "<cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>3.0000</qTrib><vUnTrib>0.7000000000</vUnTrib>"
            "<indTot>1</indTot></prod>");
  EXPECT_EQ(std::string(b->det().attribute("nItem").value()), "1");
}

TEST(DocumentItems, ItemsAreNumberedInRowOrder) {
  // Item numbers start at 1 and follow the order of the rows.
  auto b = build({{{"CDARVPROD", "A"}}, {{"CDARVPROD", "B"}}, {{"CDARVPROD", "C"}}});
  std::string seen;
  for (pugi::xml_node det : b->infNFe.children("det"))
    seen += std::string(det.attribute("nItem").value()) + det.child("prod").child_value("cProd") + " ";
  EXPECT_EQ(seen, "1A 2B 3C ");
}

TEST(DocumentItems, EmptySaleWritesNoItem) {
  // With no rows no det is written, and the document total stays zero.
  auto b = build(std::vector<Overrides>{});
  EXPECT_FALSE(b->infNFe.first_child());
  EXPECT_EQ(b->totals.vNF(), 0);
}

TEST(DocumentItems, DiscountRule) {
  struct Case {
    const char *qty, *price, *surcharge, *discount;
    const char* after_vUnTrib;  // vDesc and vOutro as written
    double discount_total, surcharge_total, base;
  };
  const Case cases[] = {
      // A discount above the gross absorbs the surcharge.
      {"1", "10", "0.50", "12.00", "<vDesc>11.50</vDesc>", 11.5, 0, -1.5},
      {"1", "10", "0.50", "8.00", "<vDesc>8.00</vDesc><vOutro>0.50</vOutro>", 8, 0.5, 2.5},
      // Equal to the gross is not above it.
      {"1", "10", "0.50", "10", "<vDesc>10.00</vDesc><vOutro>0.50</vOutro>", 10, 0.5, 0.5},
      {"1", "10", "0", "0", "", 0, 0, 10},
      {"1", "10", "0.30", nullptr, "<vOutro>0.30</vOutro>", 0, 0.3, 10.3},
      // Both are truncated to cents first.
      {"3", "0.7", "0.019", "1.239", "<vDesc>1.23</vDesc><vOutro>0.01</vOutro>", 1.23, 0.01, 0.88},
      // The gross is truncated too: 2.5 × 3.99 = 9.975; the base -0.005 truncates to 0.
      {"2.5", "3.99", "0", "9.98", "<vDesc>9.98</vDesc>", 9.98, 0, 0},
      {"2.5", "3.99", "0.02", "12", "<vDesc>11.98</vDesc>", 11.98, 0, -2},
      // A negative product's dropped fraction is below zero: -1.005 - 0.50 truncates to -1.50,
      // and -1.005 + 1.50 = 0.495 to 0.49.
      {"-1", "1.005", "0", "0.50", "<vDesc>0.50</vDesc>", 0.5, 0, -1.5},
      {"-1", "1.005", "1.50", "0", "<vOutro>1.50</vOutro>", 0, 1.5, 0.49},
      {"-2", "0.7", "0", "0.01", "<vDesc>0.01</vDesc>", 0.01, 0, -1.41},
  };
  // The rule these cases follow: both adjustments are truncated to cents. When the discount is
  // above the gross, vDesc becomes the discount less the surcharge and no vOutro is written. The
  // ICMS base is the quantity times the price, plus the surcharge, less the discount, truncated
  // toward zero. For example, 2.5 × 3.99 + 0.02 − 12 = −2.005 gives −2.00, and vDesc is 12 − 0.02
  // = 11.98.
  for (const auto& c : cases) {
    auto b = build({{{"QTPRODVEND", c.qty}, {"VRUNITVEND", c.price}, {"VRACRITVEND", c.surcharge},
                     {"VRDESITVEND", c.discount}}});
    const std::string at = std::string(c.qty) + " x " + c.price + " +" + c.surcharge + " -" +
                           (c.discount ? c.discount : "null");
    EXPECT_EQ(b->prod_between("vUnTrib", "indTot"), c.after_vUnTrib) << at;
    EXPECT_DOUBLE_EQ(b->totals.goods_discount, c.discount_total) << at;
    EXPECT_DOUBLE_EQ(b->totals.goods_surcharge, c.surcharge_total) << at;
    // The ICMS base follows the adjusted values.
    EXPECT_EQ(b->imposto().child("ICMS").child("ICMS00").child_value("vBC"), FormatDecimal(c.base, 2)) << at;
  }
}

TEST(DocumentItems, HomologationNamesOnlyTheFirstItem) {
  // Only the first item's name is replaced in homologation; later items keep their own.
  auto b = build({{{"IDTPAMBNFCE", "2"}}, {{"IDTPAMBNFCE", "2"}, {"NMPRODUTO", "PAO DE QUEIJO"}}});
  EXPECT_STREQ(b->prod(1).child_value("xProd"), "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
  EXPECT_STREQ(b->prod(2).child_value("xProd"), "PAO DE QUEIJO");
  auto production = build({{{"IDTPAMBNFCE", "1"}}});
  EXPECT_STREQ(production->prod().child_value("xProd"), "AGUA MINERAL 500ML");
}

TEST(DocumentItems, ProductNameIsEscapedCleanedAndTrimmed) {
  // Leading and trailing spaces and the control byte are removed. & < and > are escaped, while
  // quotes stay as they are in element text.
  auto b = build({{{"NMPRODUTO", "  P\xC3\xA3o & \"Queijo\" <Grande>\x01 "}}});
  EXPECT_NE(b->xml.find("<xProd>P\xC3\xA3o &amp; \"Queijo\" &lt;Grande&gt;</xProd>"), std::string::npos) << b->xml;
  // What a reader of the document gets back.
  pugi::xml_document back;
  ASSERT_TRUE(back.load_string(raw(b->det()).c_str()));
  EXPECT_STREQ(back.child("det").child("prod").child_value("xProd"), "P\xC3\xA3o & \"Queijo\" <Grande>");
}

TEST(DocumentItems, CestAndCbenef) {
  struct Case {
    const char *cst, *cest, *cbenef;
    const char* between_ncm_and_cfop;
  };
  // CEST is written only for CSTs 10, 30, 60, 70, 90, 201, 202, 203, 500 and 900, with its dots
  // removed. A blank or null CEST writes nothing. cBenef loses spaces and punctuation; an eight-
  // or ten-character code is written after CEST, a seven-character one is not.
  const Case cases[] = {
      {"60", "03.001.00", nullptr, "<CEST>0300100</CEST>"},
      {"10", "0300100", nullptr, "<CEST>0300100</CEST>"},
      {"30", "0300100", nullptr, "<CEST>0300100</CEST>"},
      {"70", "0300100", nullptr, "<CEST>0300100</CEST>"},
      {"90", "0300100", nullptr, "<CEST>0300100</CEST>"},
      {"201", "0300100", nullptr, "<CEST>0300100</CEST>"},
      {"202", "0300100", nullptr, "<CEST>0300100</CEST>"},
      {"203", "0300100", nullptr, "<CEST>0300100</CEST>"},
      {"500", "0300100", nullptr, "<CEST>0300100</CEST>"},
      {"900", "0300100", nullptr, "<CEST>0300100</CEST>"},
      {"00", "0300100", nullptr, ""},
      {"20", "0300100", nullptr, ""},
      {"102", "0300100", nullptr, ""},
      {"60", "", nullptr, ""},
      {"60", "  ", nullptr, ""},
      {"60", nullptr, nullptr, ""},
      {"00", nullptr, "SP123456", "<cBenef>SP123456</cBenef>"},
      {"00", nullptr, "SP.12,34.56", "<cBenef>SP123456</cBenef>"},
      {"00", nullptr, " SP123456 ", "<cBenef>SP123456</cBenef>"},
      {"00", nullptr, "SP12345", ""},
      {"00", nullptr, "", ""},
      {"60", "03.001.00", "RJ12345678", "<CEST>0300100</CEST><cBenef>RJ12345678</cBenef>"},
  };
  for (const auto& c : cases) {
    auto b = build({{{"CDCSTICMS", c.cst}, {"CDCEST", c.cest}, {"CDCBENEF", c.cbenef}}});
    EXPECT_EQ(b->prod_between("NCM", "CFOP"), c.between_ncm_and_cfop)
        << "CST " << c.cst << " CEST " << (c.cest ? c.cest : "null") << " cBenef " << (c.cbenef ? c.cbenef : "null");
  }
}

TEST(DocumentItems, PresumedCredit) {
  struct Case {
    Overrides item;
    const char* between_ncm_and_cfop;
    double vICMS;  // the item's own, not the credit's
  };
  // vCredPresumido is the item's ICMS less the rate times the item's value. 1.80 − 5 % of 10.00 =
  // 1.30, and with the reduced ICMS 1.44 − 0.50 = 0.94. The document's vICMS stays the item's own
  // 1.80 even then. A zero rate writes no gCred.
  const Case cases[] = {
      {{{"VRALIQCREDPRES", "5"}, {"CDCCREDPRES", "SP000001"}},
       "<gCred><cCredPresumido>SP000001</cCredPresumido><pCredPresumido>5.00</pCredPresumido>"
       "<vCredPresumido>1.30</vCredPresumido></gCred>", 1.8},
      // With a base reduction the ICMS value is the one on the reduced base.
      {{{"VRALIQCREDPRES", "5"}, {"CDCCREDPRES", "SP000001"}, {"VRPERCREDUCAO", "20"}, {"VRIMPOPRODREDUZ", "1.44"}},
       "<gCred><cCredPresumido>SP000001</cCredPresumido><pCredPresumido>5.00</pCredPresumido>"
       "<vCredPresumido>0.94</vCredPresumido></gCred>", 1.8},
      // ABNT: 1.845 keeps the even 4; 3 % of 10.15 is 0.3045, kept at 0.30.
      {{{"VRALIQCREDPRES", "3"}, {"CDCCREDPRES", "SP000001"}, {"VRIMPOPRODIT", "1.845"}, {"VRUNITVEND", "10.15"}},
       "<gCred><cCredPresumido>SP000001</cCredPresumido><pCredPresumido>3.00</pCredPresumido>"
       "<vCredPresumido>1.54</vCredPresumido></gCred>", 1.84},
      {{{"VRALIQCREDPRES", "0"}, {"CDCCREDPRES", "SP000001"}}, "", 1.8},
  };
  for (const auto& c : cases) {
    auto b = build({c.item});
    EXPECT_EQ(b->prod_between("NCM", "CFOP"), c.between_ncm_and_cfop) << c.between_ncm_and_cfop;
    EXPECT_DOUBLE_EQ(b->totals.vICMS, c.vICMS) << c.between_ncm_and_cfop;
  }
}

// One row of the ICMS table: the item (10.00, 18 % unless changed), the group written, and
// what the item adds to the document's ICMS base, ICMS, exempted ICMS and FCP.
struct IcmsCase {
  const char* name;
  Overrides item;
  const char* icms;
  double vBC, vICMS, vICMSDeson, vFCP;
};

TEST(DocumentItems, IcmsByCode) {
  // The exempted ICMS is the exempted part of the value times the rate over one minus the rate.
  // For CST 40 that part is all of 10.00: 10 × 0.18 / 0.82 = 2.195, giving 2.20. For CST 20 it is
  // the 3.333 reduced away, giving 0.73. For CST 90 it is 2.00 × 0.10 / 0.90 = 0.22. FCP is
  // charged on the base after reduction: 2 % of 6.67 is 0.13.
  const IcmsCase cases[] = {
      {"00", {}, "<ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>10.00</vBC><pICMS>18.00</pICMS>"
                 "<vICMS>1.80</vICMS></ICMS00></ICMS>", 10, 1.8, 0, 0},
      {"00 rounds the stored ICMS by ABNT, with FCP",
       {{"VRIMPOPRODIT", "1.845"}, {"VRALIQFCP", "2"}},
       "<ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>10.00</vBC><pICMS>18.00</pICMS>"
       "<vICMS>1.84</vICMS><pFCP>2.00</pFCP><vFCP>0.20</vFCP></ICMS00></ICMS>", 10, 1.84, 0, 0.2},
      {"00 untaxed kind writes a zero rate", {{"IDTPIMPOSFIS", "I"}, {"VRIMPOPRODIT", "0"}},
       "<ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>10.00</vBC><pICMS>0.00</pICMS>"
       "<vICMS>0.00</vICMS></ICMS00></ICMS>", 10, 0, 0, 0},
      {"20 reduced, with FCP and exemption",
       {{"CDCSTICMS", "20"}, {"VRPERCREDUCAO", "33.33"}, {"VRIMPOPRODREDUZ", "1.2"}, {"VRALIQFCP", "2"},
        {"VRALIQICMSDES", "18"}},
       "<ICMS><ICMS20><orig>0</orig><CST>20</CST><modBC>3</modBC><pRedBC>33.33</pRedBC><vBC>6.67</vBC>"
       "<pICMS>18.00</pICMS><vICMS>1.20</vICMS><vBCFCP>6.67</vBCFCP><pFCP>2.00</pFCP><vFCP>0.13</vFCP>"
       "<vICMSDeson>0.73</vICMSDeson><motDesICMS>9</motDesICMS></ICMS20></ICMS>", 6.67, 1.2, 0.73, 0.13},
      {"20 without reduction takes the stored ICMS", {{"CDCSTICMS", "20"}, {"VRIMPOPRODIT", "1.75"}},
       "<ICMS><ICMS20><orig>0</orig><CST>20</CST><modBC>3</modBC><pRedBC>0.00</pRedBC><vBC>10.00</vBC>"
       "<pICMS>18.00</pICMS><vICMS>1.75</vICMS></ICMS20></ICMS>", 10, 1.75, 0, 0},
      {"40 with exemption", {{"CDCSTICMS", "40"}, {"VRALIQICMSDES", "18"}},
       "<ICMS><ICMS40><orig>0</orig><CST>40</CST><vICMSDeson>2.20</vICMSDeson><motDesICMS>9</motDesICMS>"
       "</ICMS40></ICMS>", 0, 0, 2.2, 0},
      {"40 exemption below a cent", {{"CDCSTICMS", "40"}, {"VRALIQICMSDES", "0.01"}},
       "<ICMS><ICMS40><orig>0</orig><CST>40</CST><vICMSDeson>0.01</vICMSDeson><motDesICMS>9</motDesICMS>"
       "</ICMS40></ICMS>", 0, 0, 0.01, 0},
      {"41", {{"CDCSTICMS", "41"}, {"VRALIQICMSDES", "18"}},
       "<ICMS><ICMS40><orig>0</orig><CST>41</CST></ICMS40></ICMS>", 0, 0, 0, 0},
      {"60 with effective ICMS", {{"CDCSTICMS", "60"}, {"VRPEALIMPFISEF", "18"}, {"VRPERCREDUCAOEF", "10"}},
       "<ICMS><ICMS60><orig>0</orig><CST>60</CST><pRedBCEfet>10.00</pRedBCEfet><vBCEfet>9.00</vBCEfet>"
       "<pICMSEfet>18.00</pICMSEfet><vICMSEfet>1.62</vICMSEfet></ICMS60></ICMS>", 0, 0, 0, 0},
      {"60", {{"CDCSTICMS", "60"}}, "<ICMS><ICMS60><orig>0</orig><CST>60</CST></ICMS60></ICMS>", 0, 0, 0, 0},
      {"90 without reduction takes the stored ICMS", {{"CDCSTICMS", "90"}, {"VRIMPOPRODIT", "1.75"}},
       "<ICMS><ICMS90><orig>0</orig><CST>90</CST><modBC>3</modBC><vBC>10.00</vBC><pRedBC>0.00</pRedBC>"
       "<pICMS>18.00</pICMS><vICMS>1.75</vICMS></ICMS90></ICMS>", 10, 1.75, 0, 0},
      {"90 reduced, with FCP and exemption",
       {{"CDCSTICMS", "90"}, {"VRPERCREDUCAO", "20"}, {"VRALIQFCP", "1"}, {"VRALIQICMSDES", "10"}},
       "<ICMS><ICMS90><orig>0</orig><CST>90</CST><modBC>3</modBC><vBC>8.00</vBC><pRedBC>20.00</pRedBC>"
       "<pICMS>18.00</pICMS><vICMS>1.44</vICMS><vBCFCP>8.00</vBCFCP><pFCP>1.00</pFCP><vFCP>0.08</vFCP>"
       "<vICMSDeson>0.22</vICMSDeson><motDesICMS>9</motDesICMS></ICMS90></ICMS>", 8, 1.44, 0.22, 0.08},
      {"102", {{"CDCSTICMS", "102"}}, "<ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>",
       0, 0, 0, 0},
      {"103", {{"CDCSTICMS", "103"}}, "<ICMS><ICMSSN102><orig>0</orig><CSOSN>103</CSOSN></ICMSSN102></ICMS>",
       0, 0, 0, 0},
      {"300", {{"CDCSTICMS", "300"}}, "<ICMS><ICMSSN102><orig>0</orig><CSOSN>300</CSOSN></ICMSSN102></ICMS>",
       0, 0, 0, 0},
      {"400", {{"CDCSTICMS", "400"}}, "<ICMS><ICMSSN102><orig>0</orig><CSOSN>400</CSOSN></ICMSSN102></ICMS>",
       0, 0, 0, 0},
      {"500 with effective ICMS", {{"CDCSTICMS", "500"}, {"VRPEALIMPFISEF", "12"}},
       "<ICMS><ICMSSN500><orig>0</orig><CSOSN>500</CSOSN><pRedBCEfet>0.00</pRedBCEfet><vBCEfet>10.00</vBCEfet>"
       "<pICMSEfet>12.00</pICMSEfet><vICMSEfet>1.20</vICMSEfet></ICMSSN500></ICMS>", 0, 0, 0, 0},
      {"900 computes on the reduced base", {{"CDCSTICMS", "900"}, {"VRPERCREDUCAO", "12.5"}, {"VRIMPOPRODIT", "9"}},
       "<ICMS><ICMSSN900><orig>0</orig><CSOSN>900</CSOSN><modBC>3</modBC><vBC>8.75</vBC><pRedBC>12.50</pRedBC>"
       "<pICMS>18.00</pICMS><vICMS>1.58</vICMS></ICMSSN900></ICMS>", 8.75, 1.58, 0, 0},
      // No group, yet 10, 51 and 70 count in the ICMS base: 10 the full base, 51 and 70 the
      // reduced one.
      {"10", {{"CDCSTICMS", "10"}, {"VRPERCREDUCAO", "20"}}, "<ICMS/>", 10, 0, 0, 0},
      {"51", {{"CDCSTICMS", "51"}, {"VRPERCREDUCAO", "20"}}, "<ICMS/>", 8, 0, 0, 0},
      {"70", {{"CDCSTICMS", "70"}, {"VRPERCREDUCAO", "20"}}, "<ICMS/>", 8, 0, 0, 0},
      {"30", {{"CDCSTICMS", "30"}}, "<ICMS/>", 0, 0, 0, 0},
      {"50", {{"CDCSTICMS", "50"}}, "<ICMS/>", 0, 0, 0, 0},
      {"101", {{"CDCSTICMS", "101"}}, "<ICMS/>", 0, 0, 0, 0},
      {"201", {{"CDCSTICMS", "201"}}, "<ICMS/>", 0, 0, 0, 0},
      {"202", {{"CDCSTICMS", "202"}}, "<ICMS/>", 0, 0, 0, 0},
      {"203", {{"CDCSTICMS", "203"}}, "<ICMS/>", 0, 0, 0, 0},
  };
  // Totals are compared as two-place text, so sums of binary fractions such as 1.84 are not
  // compared for exact equality.
  for (const auto& c : cases) {
    auto b = build({c.item});
    EXPECT_EQ(raw(b->imposto().child("ICMS")), c.icms) << c.name;
    EXPECT_EQ(FormatDecimal(b->totals.vBC, 2), FormatDecimal(c.vBC, 2)) << c.name;
    EXPECT_EQ(FormatDecimal(b->totals.vICMS, 2), FormatDecimal(c.vICMS, 2)) << c.name;
    EXPECT_EQ(FormatDecimal(b->totals.vICMSDeson, 2), FormatDecimal(c.vICMSDeson, 2)) << c.name;
    EXPECT_EQ(FormatDecimal(b->totals.vFCP, 2), FormatDecimal(c.vFCP, 2)) << c.name;
  }
}

TEST(DocumentItems, ServiceItemHasIssqnAndNcm00) {
  // The item's value is 10 + 1 surcharge − 2.5 discount = 8.50. 5 % of that is 0.425, written 0.42
  // under ABNT rounding. A service's NCM is always 00.
  Overrides item = kService;
  item.push_back({"VRACRITVEND", "1"});
  item.push_back({"VRDESITVEND", "2.5"});
  item.push_back({"CDMUNICIBGE", "50308"});  // six-digit codes take the state prefix
  auto b = build({item});
  EXPECT_STREQ(b->prod().child_value("NCM"), "00");
  EXPECT_EQ(raw(b->imposto()),
            "<imposto><vTotTrib>0.00</vTotTrib><ISSQN><vBC>8.50</vBC><vAliq>5.00</vAliq><vISSQN>0.42</vISSQN>"
            "<cMunFG>3550308</cMunFG><cListServ>17.11</cListServ><vOutro>1.00</vOutro>"
            "<vDescIncond>2.50</vDescIncond><indISS>1</indISS><cServico>1711</cServico>"
            "<indIncentivo>2</indIncentivo></ISSQN></imposto>");
  EXPECT_DOUBLE_EQ(b->totals.vISS, 0.42);
  EXPECT_DOUBLE_EQ(b->totals.service_base, 8.5);
  EXPECT_DOUBLE_EQ(b->totals.service_discount, 2.5);
  EXPECT_DOUBLE_EQ(b->totals.service_surcharge, 1);
  EXPECT_EQ(b->totals.goods_gross, 0);
  EXPECT_EQ(b->totals.vBC, 0) << "a service is not in the ICMS base, whatever its CST";
}

TEST(DocumentItems, ServiceWithoutIcmsCodeIsBuilt) {
  // For services a null, empty or blank ICMS code is accepted and writes no CEST. For goods, the
  // error test shows an empty code throws.
  for (const char* cst : {static_cast<const char*>(nullptr), "", " "}) {
    Overrides item = kService;
    item.push_back({"CDCSTICMS", cst});
    auto b = build({item});
    EXPECT_TRUE(b->imposto().child("ISSQN")) << (cst ? cst : "null");
    EXPECT_FALSE(b->prod().child("CEST"));
  }
}

TEST(DocumentItems, ServiceWithoutMunicipalCodeLeavesOutCservico) {
  Overrides item = kService;
  item.push_back({"CDSERVICOISS", nullptr});
  auto b = build({item});
  // Only cServico depends on the municipal code; indIncentivo is written anyway.
  EXPECT_FALSE(b->imposto().child("ISSQN").child("cServico"));
  EXPECT_TRUE(b->imposto().child("ISSQN").child("indIncentivo"));
}

TEST(DocumentItems, TotalsOfGoodsAndServices) {
  Overrides service = kService;
  service.push_back({"CDCSTPISCOF", "01"});
  service.push_back({"VRALIQPIS", "1.65"});
  service.push_back({"VRALIQCOFINS", "7.6"});
  service.push_back({"VRBCPISCOFINS", "10"});
  // Worked sums: goods gross 2.10 + 2.30 = 4.40. The ICMS base is (2.10 − 0.10) + (2.30 + 0.20) =
  // 4.50. Goods PIS is 1.65 % of the stated base 2, which is 0.033, written 0.03. The service's
  // PIS and COFINS go to their own totals. vNF is 4.40 − 0.10 + 0.20 + 10.00 = 14.50.
  auto b = build({{{"QTPRODVEND", "3"}, {"VRUNITVEND", "0.7"}, {"VRDESITVEND", "0.1"}, {"VRIMPOPRODIT", "0.36"},
                   {"CDCSTPISCOF", "01"}, {"VRALIQPIS", "1.65"}, {"VRALIQCOFINS", "7.6"}, {"VRBCPISCOFINS", "2"}},
                  {{"QTPRODVEND", "2"}, {"VRUNITVEND", "1.15"}, {"VRACRITVEND", "0.2"}, {"VRIMPOPRODIT", "0.45"}},
                  service});
  const DocumentTotals& t = b->totals;
  EXPECT_EQ(FormatDecimal(t.goods_gross, 2), "4.40");
  EXPECT_EQ(FormatDecimal(t.goods_discount, 2), "0.10");
  EXPECT_EQ(FormatDecimal(t.goods_surcharge, 2), "0.20");
  EXPECT_EQ(FormatDecimal(t.vBC, 2), "4.50");
  EXPECT_EQ(FormatDecimal(t.vICMS, 2), "0.81");
  EXPECT_EQ(FormatDecimal(t.goods_pis, 2), "0.03");
  EXPECT_EQ(FormatDecimal(t.goods_cofins, 2), "0.15");
  EXPECT_EQ(FormatDecimal(t.service_base, 2), "10.00");
  EXPECT_EQ(FormatDecimal(t.service_pis, 2), "0.16");
  EXPECT_EQ(FormatDecimal(t.service_cofins, 2), "0.76");
  EXPECT_EQ(FormatDecimal(t.vISS, 2), "0.50");
  EXPECT_EQ(FormatDecimal(t.vNF(), 2), "14.50");
}

TEST(DocumentItems, ApproximateTaxIsTheSaleAmountSharedByTheRows) {
  // VRTOTTRIBIBPT carries the sale's whole amount on every row. Each item gets the amount over the
  // number of rows, truncated: 10 / 3 gives 3.33. The lost cent is not put back, so the total is
  // 9.99.
  auto b = build({{{"VRTOTTRIBIBPT", "10.00"}}, {{"VRTOTTRIBIBPT", "10.00"}}, {{"VRTOTTRIBIBPT", "10.00"}}});
  for (int n = 1; n <= 3; ++n) EXPECT_STREQ(b->imposto(n).child_value("vTotTrib"), "3.33") << "item " << n;
  EXPECT_EQ(FormatDecimal(b->totals.vTotTrib, 2), "9.99");
  auto one = build({{{"VRTOTTRIBIBPT", "2.345"}}});
  EXPECT_STREQ(one->imposto().child_value("vTotTrib"), "2.34") << "truncated, not rounded";
}

// PIS and COFINS rates are text typed with either decimal mark; every case runs in the "C"
// locale and in one whose decimal mark is a comma.
class PisCofinsLocale : public testing::TestWithParam<const char*> {
 protected:
  // Both the C locale and the C++ global locale are switched, since number parsing could depend on
  // either. Missing locales skip the case instead of failing it.
  void SetUp() override {
    if (!std::setlocale(LC_ALL, GetParam())) GTEST_SKIP() << "locale " << GetParam() << " is not installed";
    try {
      std::locale::global(std::locale(GetParam()));
    } catch (const std::runtime_error&) {
      GTEST_SKIP() << "C++ locale " << GetParam() << " is not available";
    }
  }
  // Both locales are restored to "C" so that the tests which follow run as usual.
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
  }
};

TEST_P(PisCofinsLocale, RatesReadTheSameWhateverTheMark) {
  struct Case {
    const char *pis, *cofins, *pPIS, *vPIS, *pCOFINS, *vCOFINS;
  };
  // vPIS: 1.65 % of 10.00 is 0.165, ABNT keeps the even 6.
  const Case cases[] = {
      {"1,65", "7,6", "1.65", "0.16", "7.60", "0.76"},   {"1.65", "7.6", "1.65", "0.16", "7.60", "0.76"},
      {" 1,65 ", "7.60", "1.65", "0.16", "7.60", "0.76"}, {"", nullptr, "0.00", "0.00", "0.00", "0.00"},
      // 0.065 and 0.375: ABNT keeps the even 6 and raises the odd 7.
      {"0,65", "3,75", "0.65", "0.06", "3.75", "0.38"},
  };
  // A blank or null rate still writes the group, with rate and value 0.00. 0.65 % of 10 is 0.065,
  // written 0.06, and 3.75 % is 0.375, written 0.38, both by ABNT rounding.
  for (const auto& c : cases) {
    auto b = build({{{"CDCSTPISCOF", "01"}, {"VRALIQPIS", c.pis}, {"VRALIQCOFINS", c.cofins}, {"VRBCPISCOFINS", "10"}}});
    pugi::xml_node imposto = b->imposto();
    EXPECT_EQ(raw(imposto.child("PIS")), std::string("<PIS><PISAliq><CST>01</CST><vBC>10.00</vBC><pPIS>") + c.pPIS +
                                             "</pPIS><vPIS>" + c.vPIS + "</vPIS></PISAliq></PIS>")
        << "'" << c.pis << "' under " << GetParam();
    EXPECT_EQ(raw(imposto.child("COFINS")),
              std::string("<COFINS><COFINSAliq><CST>01</CST><vBC>10.00</vBC><pCOFINS>") + c.pCOFINS +
                  "</pCOFINS><vCOFINS>" + c.vCOFINS + "</vCOFINS></COFINSAliq></COFINS>")
        << "'" << (c.cofins ? c.cofins : "null") << "' under " << GetParam();
    EXPECT_EQ(FormatDecimal(b->totals.goods_pis, 2), c.vPIS);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, PisCofinsLocale, testing::Values("C", "pt_BR.UTF-8"));

TEST(DocumentItems, PisCofinsByCode) {
  struct Case {
    const char* cst;
    const char* after_icms;
  };
  // CSTs 01 and 02 write the Aliq groups, 04, 06 and 09 the NT groups, and 49 and 99 the Outr
  // groups, with the same rate fields. 03 and 50 leave PIS and COFINS empty. An empty or null code
  // writes neither element.
  const Case cases[] = {
      {"01", "<PIS><PISAliq><CST>01</CST><vBC>10.00</vBC><pPIS>1.65</pPIS><vPIS>0.16</vPIS></PISAliq></PIS>"
             "<COFINS><COFINSAliq><CST>01</CST><vBC>10.00</vBC><pCOFINS>7.60</pCOFINS><vCOFINS>0.76</vCOFINS>"
             "</COFINSAliq></COFINS>"},
      {"02", "<PIS><PISAliq><CST>02</CST><vBC>10.00</vBC><pPIS>1.65</pPIS><vPIS>0.16</vPIS></PISAliq></PIS>"
             "<COFINS><COFINSAliq><CST>02</CST><vBC>10.00</vBC><pCOFINS>7.60</pCOFINS><vCOFINS>0.76</vCOFINS>"
             "</COFINSAliq></COFINS>"},
      {"04", "<PIS><PISNT><CST>04</CST></PISNT></PIS><COFINS><COFINSNT><CST>04</CST></COFINSNT></COFINS>"},
      {"06", "<PIS><PISNT><CST>06</CST></PISNT></PIS><COFINS><COFINSNT><CST>06</CST></COFINSNT></COFINS>"},
      {"09", "<PIS><PISNT><CST>09</CST></PISNT></PIS><COFINS><COFINSNT><CST>09</CST></COFINSNT></COFINS>"},
      {"49", "<PIS><PISOutr><CST>49</CST><vBC>10.00</vBC><pPIS>1.65</pPIS><vPIS>0.16</vPIS></PISOutr></PIS>"
             "<COFINS><COFINSOutr><CST>49</CST><vBC>10.00</vBC><pCOFINS>7.60</pCOFINS><vCOFINS>0.76</vCOFINS>"
             "</COFINSOutr></COFINS>"},
      {"99", "<PIS><PISOutr><CST>99</CST><vBC>10.00</vBC><pPIS>1.65</pPIS><vPIS>0.16</vPIS></PISOutr></PIS>"
             "<COFINS><COFINSOutr><CST>99</CST><vBC>10.00</vBC><pCOFINS>7.60</pCOFINS><vCOFINS>0.76</vCOFINS>"
             "</COFINSOutr></COFINS>"},
      {"03", "<PIS/><COFINS/>"},
      {"50", "<PIS/><COFINS/>"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    auto b = build({{{"CDCSTPISCOF", c.cst}, {"VRALIQPIS", "1,65"}, {"VRALIQCOFINS", "7,6"}, {"VRBCPISCOFINS", "10"}}});
    std::string after;
    // Everything after the ICMS group is collected, so extra or missing siblings also fail the
    // comparison.
    for (pugi::xml_node n = b->imposto().child("ICMS").next_sibling(); n; n = n.next_sibling()) after += raw(n);
    EXPECT_EQ(after, c.after_icms) << "CDCSTPISCOF " << (c.cst ? c.cst : "null");
  }
}

// An adhering branch (IDADESAOREFTRIB S) with CST 000. It holds both the full and the reduced
// IBS/CBS values, so each CST can pick its own.
const Overrides kReform = {
    {"IDADESAOREFTRIB", "S"},  {"CDCSTIC", "000"},           {"CDCLASTRIBIC", "000001"},
    {"VRBASECALCIC", "10"},    {"VRPERIBSUF", "0.1"},        {"VRIMPIBSUF", "0.01"},
    {"VRPERIBSUFREDU", "60"},  {"VRIMPIBSUFREDU", "0.004"},  {"VRALIQEFEIBSUF", "0.04"},
    {"VRPERIBSMUN", "0"},      {"VRIMPIBSMUN", "0"},         {"VRPERIBSMUNREDU", "60"},
    {"VRIMPIBSMUNREDU", "0"},  {"VRALIQEFEIBSMUN", "0"},     {"VRPERCBS", "0.9"},
    {"VRIMPCBS", "0.09"},      {"VRPERCBSREDU", "60"},       {"VRIMPCBSREDU", "0.036"},
    {"VRALIQEFECBS", "0.36"},
};

TEST(DocumentItems, IbsCbsByCode) {
  struct Case {
    const char* cst;
    const char* ibscbs;
    double ibs_uf, ibs_mun, cbs;
  };
  // CST 000 takes the full values. CST 200 adds gRed with the reduction and effective rate and
  // takes the reduced values: 0.004 is written 0.00 and 0.036 is written 0.04. CST 410 writes an
  // empty IBSCBS.
  const Case cases[] = {
      {"000",
       "<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib><gIBSCBS><vBC>10.00</vBC>"
       "<gIBSUF><pIBSUF>0.1000</pIBSUF><vIBSUF>0.01</vIBSUF></gIBSUF>"
       "<gIBSMun><pIBSMun>0.0000</pIBSMun><vIBSMun>0.00</vIBSMun></gIBSMun><vIBS>0.01</vIBS>"
       "<gCBS><pCBS>0.9000</pCBS><vCBS>0.09</vCBS></gCBS></gIBSCBS></IBSCBS>",
       0.01, 0, 0.09},
      {"200",
       "<IBSCBS><CST>200</CST><cClassTrib>000001</cClassTrib><gIBSCBS><vBC>10.00</vBC>"
       "<gIBSUF><pIBSUF>0.1000</pIBSUF><gRed><pRedAliq>60.0000</pRedAliq><pAliqEfet>0.0400</pAliqEfet></gRed>"
       "<vIBSUF>0.00</vIBSUF></gIBSUF>"
       "<gIBSMun><pIBSMun>0.0000</pIBSMun><gRed><pRedAliq>60.0000</pRedAliq><pAliqEfet>0.0000</pAliqEfet></gRed>"
       "<vIBSMun>0.00</vIBSMun></gIBSMun><vIBS>0.00</vIBS>"
       "<gCBS><pCBS>0.9000</pCBS><gRed><pRedAliq>60.0000</pRedAliq><pAliqEfet>0.3600</pAliqEfet></gRed>"
       "<vCBS>0.04</vCBS></gCBS></gIBSCBS></IBSCBS>",
       0, 0, 0.04},
      {"410", "<IBSCBS/>", 0, 0, 0},
  };
  for (const auto& c : cases) {
    Overrides item = kReform;
    item.push_back({"CDCSTIC", c.cst});
    // Two equal items check that the totals add per item. The base adds to 20.00 for every CST,
    // 410 included.
    auto b = build({item, item});
    EXPECT_EQ(raw(b->imposto().child("IBSCBS")), c.ibscbs) << "CDCSTIC " << c.cst;
    EXPECT_EQ(FormatDecimal(b->totals.ibscbs_base, 2), "20.00") << "CDCSTIC " << c.cst;
    EXPECT_EQ(FormatDecimal(b->totals.ibs_uf, 2), FormatDecimal(2 * c.ibs_uf, 2)) << "CDCSTIC " << c.cst;
    EXPECT_EQ(FormatDecimal(b->totals.ibs_mun, 2), FormatDecimal(2 * c.ibs_mun, 2)) << "CDCSTIC " << c.cst;
    EXPECT_EQ(FormatDecimal(b->totals.cbs, 2), FormatDecimal(2 * c.cbs, 2)) << "CDCSTIC " << c.cst;
  }
}

TEST(DocumentItems, ReformGroupsOnlyForAdheringBranches) {
  Overrides item = kReform;
  for (const Column& c : Overrides{{"CDCSTIS", "000"}, {"CDCLASTRIBIS", "000001"}, {"VRBASECALCIS", "10"},
                                   {"VRPERIS", "1.5"}, {"VRIMPIS", "0.15"}})
    item.push_back(c);
  auto b = build({item});
  // The IS group comes just before IBSCBS and repeats the item's unit and quantity as uTrib and
  // qTrib.
  EXPECT_EQ(raw(b->imposto().child("IS")),
            "<IS><CSTIS>000</CSTIS><cClassTribIS>000001</cClassTribIS><vBCIS>10.00</vBCIS><pIS>1.5000</pIS>"
            "<uTrib>UN</uTrib><qTrib>1.0000</qTrib><vIS>0.15</vIS></IS>");
  EXPECT_EQ(std::string(b->imposto().child("IS").next_sibling().name()), "IBSCBS");
  EXPECT_DOUBLE_EQ(b->totals.vIS, 0.15);

  item.push_back({"VRPERISESP", "0.25"});
  auto especifica = build({item});
  EXPECT_STREQ(especifica->imposto().child("IS").child_value("pISEspec"), "0.2500");

  // This later entry overrides the S from kReform. Once the branch does not adhere, neither group
  // is written and neither total moves.
  item.push_back({"IDADESAOREFTRIB", "N"});
  auto not_adhering = build({item});
  EXPECT_FALSE(not_adhering->imposto().child("IS"));
  EXPECT_FALSE(not_adhering->imposto().child("IBSCBS"));
  EXPECT_EQ(not_adhering->totals.vIS, 0);
  EXPECT_EQ(not_adhering->totals.ibscbs_base, 0);

  Overrides without_codes = kReform;
  // A blank IBS/CBS code writes no IBSCBS group.
  without_codes.push_back({"CDCSTIC", " "});
  auto no_codes = build({without_codes});
  EXPECT_FALSE(no_codes->imposto().child("IS"));
  EXPECT_FALSE(no_codes->imposto().child("IBSCBS"));
}

TEST(DocumentItems, ValuesOfTheWrongKindFailNamingColumnItemAndValue) {
  struct Case {
    Overrides item;
    const char* message;
  };
  // The first item keeps the valid defaults, so each error names item 2, which also shows items
  // are counted from 1. Null and empty codes give the same '' message. Numeric columns reject a
  // decimal comma (the PIS rate columns accept it), NaN, infinity and values that overflow.
  const Case cases[] = {
      {{{"CDCSTICMS", "0X"}}, "CDCSTICMS '0X' of item 2 is not an integer"},
      {{{"CDCSTICMS", ""}}, "CDCSTICMS '' of item 2 is not an integer"},
      {{{"CDCSTICMS", nullptr}}, "CDCSTICMS '' of item 2 is not an integer"},
      {{{"CDCSTPISCOF", "O1"}}, "CDCSTPISCOF 'O1' of item 2 is not an integer"},
      {{{"IDADESAOREFTRIB", "S"}, {"CDCSTIC", "2OO"}}, "CDCSTIC '2OO' of item 2 is not an integer"},
      {{{"CDCSTPISCOF", "01"}, {"VRALIQPIS", "1,6,5"}}, "VRALIQPIS '1,6,5' of item 2 is not a number"},
      // Numeric columns as a database may hand them over when it stores text in them.
      {{{"VRUNITVEND", "7,50"}}, "VRUNITVEND '7,50' of item 2 is not a number"},
      {{{"QTPRODVEND", "NaN"}}, "QTPRODVEND 'NaN' of item 2 is not a number"},
      {{{"VRDESITVEND", "1e999"}}, "VRDESITVEND '1e999' of item 2 is not a number"},
      {{{"VRPEALIMPFIS", "inf"}}, "VRPEALIMPFIS 'inf' of item 2 is not a number"},
  };
  for (const auto& c : cases) {
    Rowset venda = sale({{}, c.item});
    XmlWriter w;
    DocumentTotals totals;
    try {
      write_items(w, venda, totals);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(DocumentItems, MissingColumnIsNamed) {
  // The table holds only QTPRODVEND and VRUNITVEND, so the loop fails on another column it needs,
  // and the message must name it.
  Rowset venda = Rowset::table({"QTPRODVEND", "VRUNITVEND"}, {{"1", "10"}});
  XmlWriter w;
  DocumentTotals totals;
  try {
    write_items(w, venda, totals);
    ADD_FAILURE() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("VRACRITVEND"), std::string::npos) << e.what();
  }
}

// Column indexes are kept between calls while the rowsets keep their shape; a rowset with
// the columns in another order or case must not be read through stale indexes.
TEST(DocumentItems, ColumnOrderAndCaseDoNotMatter) {
  const std::vector<Overrides> items = {{{"CDARVPROD", "7"}, {"CDCSTICMS", "60"}, {"QTPRODVEND", "2"}}};
  // Built first in kItem's order, so the loop holds indexes from that shape before the other
  // shapes are read.
  const std::string expected = raw(build(items)->det());

  Rowset lower = sale(items, true);
  EXPECT_EQ(raw(build_rows(std::move(lower))->det()), expected);

  // The same columns, reversed.
  Rowset straight = sale(items);
  // Names and cells are reversed together, so each cell stays paired with its column.
  std::vector<std::string> names(straight.columns().rbegin(), straight.columns().rend());
  std::vector<Cell> row(straight.row(0).rbegin(), straight.row(0).rend());
  EXPECT_EQ(raw(build_rows(Rowset(names, {row}))->det()), expected);
  // Back to the first shape, the output must match again, so the indexes are read afresh after
  // each change of shape.
  EXPECT_EQ(raw(build(items)->det()), expected) << "back to the first order";
}

// Items of every code that writes a group, inside a fixed document frame, must pass the
// official schema.
TEST(DocumentItems, ItemsPassTheSchema) {
  KOR_REQUIRE_NFE_SCHEMA();
  const Overrides pis = {{"CDCSTPISCOF", "01"}, {"VRALIQPIS", "1,65"}, {"VRALIQCOFINS", "7.6"}, {"VRBCPISCOFINS", "10"}};
  auto with = [](Overrides base, const Overrides& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  Overrides reform_is = with(kReform, {{"CDCSTIS", "000"}, {"CDCLASTRIBIS", "000001"}, {"VRBASECALCIS", "10"},
                                       {"VRPERIS", "1.5"}, {"VRPERISESP", "0.25"}, {"VRIMPIS", "0.15"}});
  // The items together cover every ICMS group, PIS and COFINS kind, ISSQN with and without
  // cServico, IBSCBS with gRed, and IS with pISEspec.
  const std::vector<Overrides> items = {
      with(pis, {{"VRALIQFCP", "2"}, {"CDCBENEF", "SP123456"}, {"VRALIQCREDPRES", "5"}, {"CDCCREDPRES", "SP000001"},
                 {"VRACRITVEND", "0.5"}, {"VRDESITVEND", "1"}, {"NMPRODUTO", "P\xC3\xA3o & \"Queijo\" <G>"}}),
      {{"CDCSTICMS", "20"}, {"VRPERCREDUCAO", "33.33"}, {"VRIMPOPRODREDUZ", "1.2"}, {"VRALIQFCP", "2"},
       {"VRALIQICMSDES", "18"}, {"CDCSTPISCOF", "04"}},
      {{"CDCSTICMS", "40"}, {"VRALIQICMSDES", "18"}, {"CDCSTPISCOF", "49"}, {"VRALIQPIS", "1.65"}},
      {{"CDCSTICMS", "41"}, {"CDCSTPISCOF", "99"}},
      {{"CDCSTICMS", "60"}, {"VRPEALIMPFISEF", "18"}, {"VRPERCREDUCAOEF", "10"}, {"CDCEST", "03.001.00"}},
      {{"CDCSTICMS", "90"}, {"VRPERCREDUCAO", "20"}, {"VRALIQFCP", "1"}, {"VRALIQICMSDES", "10"}},
      {{"CDCSTICMS", "90"}, {"VRDESITVEND", "11"}, {"VRACRITVEND", "2"}},  // the discount rule
      {{"CDCSTICMS", "102"}},
      {{"CDCSTICMS", "500"}, {"VRPEALIMPFISEF", "12"}},
      {{"CDCSTICMS", "900"}, {"VRPERCREDUCAO", "12.5"}, {"QTPRODVEND", "0.355"}, {"VRUNITVEND", "59.9"}},
      with(kService, {{"VRACRITVEND", "1"}, {"VRDESITVEND", "2.5"}}),
      with(kService, {{"CDSERVICOISS", nullptr}}),
      with(kReform, {{"CDCSTIC", "200"}}),
      reform_is,
  };
  // An XML schema checks only structure and value formats, not sums or signature digests. A fixed
  // ide, emit, zero totals and signature around the items therefore let the det groups be
  // validated on their own.
  const std::string frame =
      "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
      "<infNFe Id=\"NFe35261234587219000150650010000000011472819355\" versao=\"4.00\"><ide><cUF>35</cUF>"
      "<cNF>47281935</cNF><natOp>Venda</natOp><mod>65</mod><serie>1</serie><nNF>1</nNF>"
      "<dhEmi>2026-12-10T12:34:56-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG>"
      "<tpImp>4</tpImp><tpEmis>1</tpEmis><cDV>5</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal>"
      "<indPres>1</indPres><procEmi>0</procEmi><verProc>1.0.0</verProc></ide><emit><CNPJ>34587219000150</CNPJ>"
      "<xNome>EMITENTE</xNome><enderEmit><xLgr>RUA</xLgr><nro>1</nro><xBairro>CENTRO</xBairro>"
      "<cMun>3550308</cMun><xMun>Sao Paulo</xMun><UF>SP</UF><CEP>05422001</CEP></enderEmit>"
      "<IE>147283560117</IE><CRT>3</CRT></emit>";
  Rowset venda = sale(items);
  DocumentTotals totals;
  XmlWriter w;
  write_items(w, venda, totals);
  const std::string closing =
      "<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP>"
      "<vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>0.00</vProd>"
      "<vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</vIPI>"
      "<vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro><vNF>0.00</vNF>"
      "</ICMSTot></total><transp><modFrete>9</modFrete></transp>"
      "<pag><detPag><tPag>01</tPag><vPag>0.00</vPag></detPag></pag></infNFe>";
  const std::string signature =
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
      "<Reference URI=\"#NFe35261234587219000150650010000000011472819355\"><Transforms>"
      "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
      "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
      "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
      "<DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue></Reference></SignedInfo>"
      "<SignatureValue>AAAA</SignatureValue><KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate>"
      "</X509Data></KeyInfo></Signature></NFe>";
  const std::string document = frame + std::string(w.text()) + closing + signature;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(document.c_str())) << document;
  // One det per input row shows that no item was dropped or merged before validation.
  ASSERT_EQ(doc.child("NFe").child("infNFe").select_nodes("det").size(), items.size());
  EXPECT_EQ(kor::test::nfe_schema_errors(document), "") << document;
}

TEST(DocumentItems, CodigoMunicipioFG) {
  const std::pair<const char*, const char*> cases[] = {
      {"3550308", "3550308"}, {"50308", "3550308"}, {"550308", "35550308"}};
  // A seven-digit code is kept as is, and a shorter one gets the state code in front: 550308
  // becomes 35550308.
  for (const auto& [municipio, expected] : cases) {
    Rowset venda = sale({{{"CDMUNICIBGE", municipio}}});
    // The rowset must be on a row before codigo_municipio_fg reads it.
    venda.first();
    EXPECT_EQ(codigo_municipio_fg(venda), expected) << municipio;
  }
  Rowset none = sale({});
  // An empty rowset gives an empty code rather than an error.
  EXPECT_EQ(codigo_municipio_fg(none), "");
}

}  // namespace
}  // namespace kor
