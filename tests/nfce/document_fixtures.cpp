/*
 * Builds rowset literals for the NFC-e document tests. Values keeps ordered named cells, the row
 * helpers fill one query's columns, and SaleRows turns its header and lists into Rowsets whose
 * column order is that of the first row. The sale query's rowset merges the header into each item,
 * so every item row repeats the sale columns, and item columns overwrite header columns with the
 * same name. A query with no rows still gets its full column list from a default row, so code that
 * reads columns by name sees the same shape whether a list is empty or not. group_xml runs one XML
 * builder and checks that it closes every element it opens.
 */
#include "nfce/document_fixtures.h"

#include <stdexcept>

namespace kor::test {
namespace {

// Fills the row through set, so a name given twice keeps its first position and its last value; a
// null pointer stands for a SQL null and becomes an empty Cell.
Values row(std::initializer_list<std::pair<const char*, const char*>> cells) {
  Values v;
  for (auto& [name, value] : cells) v.set(name, value ? Cell(value) : std::nullopt);
  return v;
}

// Columns shared by every payment; the card-only columns start null and the TEF flag starts as
// "S", and card_payment overwrites them in place, so card and cash rows keep one column order.
Values payment(const char* nome, const char* valor, const char* id, const char* movimento) {
  return row({{"NMTIPORECE", nome}, {"VRMOVIVEND", valor}, {"IDTIPORECE", id}, {"IDTIPOMOVIVE", movimento},
              {"CDBANCARTCR", nullptr}, {"CDADMINCART", nullptr}, {"CDNSUHOSTTEF", nullptr},
              {"QTPARCRECEB", "1"}, {"CDBANCARTSEFAZ", nullptr}, {"IDDESABTEF", "S"},
              {"DSCARTDIGITAL", nullptr}, {"NRAUTORIZATEF", nullptr}});
}

}  // namespace

// Every column is listed, even those the cases never change, because rows() uses this row as the
// shape when the consumidor list is empty.
Values consumidor_row() {
  return row({{"CDFILIAL", "0001"}, {"CDCAIXA", "001"}, {"NRSEQVENDA", "0000000001"},
                               {"DTENTRVENDA", "2026-12-10 00:00:00"}, {"NRNOTAFISCALCE", "000000001"},
                               {"NRACESSONFCE", nullptr}, {"NRINSCRCONS", nullptr}, {"CDCLIENTE", nullptr},
                               {"CDCONSUMIDOR", nullptr}, {"NMCONSVEND", nullptr}, {"NMCONSUMIDOR", nullptr},
                               {"NRCPFRESPCON", nullptr}, {"IDTPIJURCLIE", nullptr}, {"NRINSJURCLIE", nullptr}});
}
Values integracao_fili_row() {
  return row({{"NRCNPJINTFILI", nullptr}, {"DSTOKENFILI", nullptr}});
}
Values comanda_row() {
  return row({{"IDORGCMDVENDA", nullptr}, {"DSENDECONSCOMAN", nullptr}, {"SGESTADO", nullptr},
                               {"CDMUNICIPIO", nullptr}, {"DSBAIRRO", nullptr}, {"NRCEPCONSCOMAND", nullptr},
                               {"NRINSCCONSCMD", nullptr}, {"DSCONSUMIDOR", nullptr}});
}
Values integracao_row() {
  return row({{"NRCNPJINT", nullptr}, {"NMINTEGRACAO", nullptr}});
}

// Linear search by exact, case-sensitive name; replacing keeps the column's position, and that
// position fixes the rowset's column order.
Values& Values::set(const std::string& column, Cell value) {
  for (auto& c : cells)
    if (c.first == column) {
      c.second = std::move(value);
      return *this;
    }
  cells.emplace_back(column, std::move(value));
  return *this;
}

// Returns a reference into cells, which a later set that appends may invalidate.
const Cell& Values::get(const std::string& column) const {
  for (auto& c : cells)
    if (c.first == column) return c.second;
  // A missing column is a fixture error, so this throws instead of returning a null cell that
  // would look like a real SQL null.
  throw std::out_of_range("fixture has no column " + column);
}

// The first row decides the columns; every other row must have each of them or get throws
// out_of_range, and columns that only later rows carry are dropped. Example: {goods_item("001"),
// service_item("002")} gives two rows with one column list, because service_item starts from
// goods_item.
Rowset SaleRows::rows(const std::vector<Values>& list, const Values& columns_when_empty) {
  // With an empty list the columns come from columns_when_empty, and the rowset has columns but no
  // data.
  const Values& shape = list.empty() ? columns_when_empty : list.front();
  std::vector<std::string> columns;
  for (auto& c : shape.cells) columns.push_back(c.first);
  std::vector<std::vector<Cell>> data;
  for (auto& v : list) {
    std::vector<Cell> r;
    // Cells are copied in the shape's column order, not in the row's own order.
    for (auto& name : columns) r.push_back(v.get(name));
    data.push_back(std::move(r));
  }
  return Rowset(std::move(columns), std::move(data));
}

// One row per item: a copy of the header with the item's cells set over it.
Rowset SaleRows::venda() const {
  std::vector<Values> full;
  for (auto& item : items) {
    Values v = header;
    for (auto& c : item.cells) v.set(c.first, c.second);
    full.push_back(std::move(v));
  }
  // A sale without items still needs every item column, so the shape repeats the same merge with a
  // default goods item.
  Values shape = header;
  for (auto& c : goods_item().cells) shape.set(c.first, c.second);
  return rows(full, shape);
}

// NRSEQUITVEND is listed first as null and set afterwards, so the column keeps its place ahead of
// the quantity and price columns.
Values goods_item(const std::string& seq) {
  Values v = row({{"NRSEQUITVEND", nullptr},
                  {"QTPRODVEND", "2"}, {"VRUNITVEND", "7.5"}, {"VRACRITVEND", "0"}, {"VRDESITVEND", "0"},
                  {"CDARVPROD", "1001"}, {"NMPRODUTO", "Coxinha de frango"}, {"SGUNIDADE", "UN"},
                  {"CDCLASFISC", "21069090"}, {"CDCFOPPFIS", "5102"}, {"CDCEST", nullptr}, {"CDCBENEF", nullptr},
                  {"IDTPIMPOSFIS", "T"}, {"VRPEALIMPFIS", "18"}, {"VRPEALIMPFISEF", "0"}, {"CDCSTICMS", "00"},
                  {"VRPERCREDUCAO", "0"}, {"VRPERCREDUCAOEF", "0"}, {"VRIMPOPRODIT", "2.7"},
                  {"VRIMPOPRODREDUZ", "0"}, {"VRALIQFCP", "0"}, {"VRALIQICMSDES", "0"}, {"VRALIQCREDPRES", "0"},
                  {"CDCCREDPRES", nullptr},
                  {"CDCSTPISCOF", "01"}, {"VRALIQPIS", "0,65"}, {"VRALIQCOFINS", "3.00"}, {"VRBCPISCOFINS", "15"},
                  {"VRALIQISS", "0"}, {"CDITEMLISTASERV", nullptr}, {"IDEXIGIBILISS", nullptr},
                  {"CDSERVICOISS", nullptr}, {"IDINCENTIVOISS", nullptr},
                  {"CDCSTIS", nullptr}, {"CDCLASTRIBIS", nullptr}, {"VRBASECALCIS", "0"}, {"VRPERIS", "0"},
                  {"VRPERISESP", "0"}, {"VRIMPIS", "0"},
                  {"CDCSTIC", nullptr}, {"CDCLASTRIBIC", nullptr}, {"VRBASECALCIC", "0"},
                  {"VRPERIBSUF", "0"}, {"VRIMPIBSUF", "0"}, {"VRPERIBSUFREDU", "0"}, {"VRIMPIBSUFREDU", "0"},
                  {"VRALIQEFEIBSUF", "0"},
                  {"VRPERIBSMUN", "0"}, {"VRIMPIBSMUN", "0"}, {"VRPERIBSMUNREDU", "0"}, {"VRIMPIBSMUNREDU", "0"},
                  {"VRALIQEFEIBSMUN", "0"},
                  {"VRPERCBS", "0"}, {"VRIMPCBS", "0"}, {"VRPERCBSREDU", "0"}, {"VRIMPCBSREDU", "0"},
                  {"VRALIQEFECBS", "0"}});
  // seq is stored as given; callers pass zero-padded text such as "001".
  v.set("NRSEQUITVEND", seq);
  return v;
}

Values service_item(const std::string& seq) {
  // Starting from the goods item keeps the same columns in the same order, so goods and service
  // items can share one sale rowset; only the values set below differ.
  Values v = goods_item(seq);
  v.set("QTPRODVEND", "1").set("VRUNITVEND", "8").set("CDARVPROD", "9001").set("NMPRODUTO", "Taxa de entrega");
  // Setting CDCLASFISC to nullopt keeps the column but makes its value a SQL null.
  v.set("CDCLASFISC", std::nullopt).set("CDCFOPPFIS", "5933").set("IDTPIMPOSFIS", "S").set("VRPEALIMPFIS", "0");
  v.set("CDCSTICMS", "41").set("VRIMPOPRODIT", "0").set("VRBCPISCOFINS", "8").set("VRALIQISS", "2");
  v.set("CDITEMLISTASERV", "16.02").set("IDEXIGIBILISS", "1").set("CDSERVICOISS", "16.02");
  v.set("IDINCENTIVOISS", "2");
  return v;
}

// Same columns as a card payment; change_row differs only by the movement code, "S" in place of
// "E".
Values cash_payment(const char* value) { return payment("Dinheiro", value, "4", "E"); }

Values card_payment(const char* value, const char* IDTIPORECE) {
  Values v = payment("Cartao de credito", value, IDTIPORECE, "E");
  // The calls can be chained because set returns the Values it changed.
  v.set("CDADMINCART", "28.591.463/0001-94").set("CDNSUHOSTTEF", "000123456").set("CDBANCARTSEFAZ", "02");
  v.set("IDDESABTEF", "N").set("NRAUTORIZATEF", "482913");
  return v;
}

Values change_row(const char* value) { return payment("Dinheiro", value, "4", "S"); }

// The header holds the sale, branch and parameter columns; sale() and with_responsible adjust them
// per case.
SaleRows base_sale() {
  SaleRows s;
  s.header = row({
      {"CDFILIAL", "0001"}, {"NMFILIAL", "LANCHONETE PAULISTA PINHEIROS"},
      {"NMRAZSOCFILI", "LANCHONETE PAULISTA DEMONSTRACAO LTDA"}, {"NRINSJURFILI", "34.587.219/0001-50"},
      {"CDINSCMUNI", "4.567.890-1"}, {"CDINSCESTA", "147.283.560.117"}, {"IDCUMUPISCOFIL", "S"},
      {"CDCAIXA", "001"}, {"NMCAIXA", "CAIXA 01"}, {"CDLOJA", "001"}, {"IDCOMISVENDA", "N"},
      {"VRCOMISVENDA", "0"}, {"IDIMPCNPJCLIE", "N"}, {"SGESTADO", "SP"},
      {"DSENDEIEST", "RUA DOS PINHEIROS"}, {"NMBAIRIEST", "PINHEIROS"}, {"NRCEPIEST", "05422-001"},
      {"CDCNAE", "5611-2/01"}, {"IDREGESPTRIBEMP", "99"}, {"NRENDEFILISEP", "1234"}, {"CDSITUCRT", "3"},
      {"IDAMBTRABNFCE", "2"}, {"NRCERTDIGNFCE", "DEMO-A1-34587219000150"},
      {"CDURLWSNFC", "http://127.0.0.1:18094/kor-gateway"}, {"CDIDTOKENPROD", "000001"},
      {"CDIDTOKENHOMO", "000001"}, {"CDCODSCONSPROD", nullptr}, {"CDCODSCONSHOMO", nullptr},
      {"CDVERSAOXMLNFCE", "4.00"}, {"NRTIMEOUTNFCE", "30"}, {"IDRESPTECNFCE", "S"}, {"IDNOTATECNFCE", "120"},
      {"IDADESAOREFTRIB", "N"}, {"DSCSRTHOMONFCE", nullptr}, {"DSCSRTPRODNFCE", nullptr},
      {"IDCSRTHOMONFCE", nullptr}, {"IDCSRTPRODNFCE", nullptr},
      {"NRCNPJRESPTEC", nullptr}, {"NMCONTRESPTEC", nullptr}, {"DSEMAILRESPTEC", nullptr}, {"NRFONERESPTEC", nullptr},
      {"CDESTADOIBGE", "35"}, {"HRDIFUTCFUSO", "-03:00"}, {"CDMUNICIBGE", "3550308"},
      {"NMMUNICIPIO", "São Paulo"},
      {"NRSEQVENDA", "0000000001"}, {"DTEMISSAONFCE", "2026-12-10 12:34:56"}, {"NRNOTAFISCALCE", "000000001"},
      {"NRLANCTONFCE", "1047281935"}, {"NRACESSONFCE", "35261234587219000150650010000000011472819355"},
      {"IDTPAMBNFCE", "2"}, {"IDORIGEMVENDA", "BAL"}, {"VRDESCVENDA", "0"}, {"IDSTATUSNFCE", nullptr},
      {"IDSITUVENDA", "O"}, {"CDCLIENTE", nullptr}, {"CDCONSUMIDOR", nullptr}, {"DSENDECONSVENDA", nullptr},
      {"IDRETBALLOJA", "N"}, {"NRVENDAREST", nullptr}, {"CDSERIENFCE", "001"},
      {"DSOBSCUPFIS", "Obrigado pela preferencia. Volte sempre!"}, {"VRTOTTRIBIBPT", "4.1"},
  });
  // One goods item, one consumer row and one cash payment; integracao_fili, comanda and integracao
  // stay empty, so their rowsets carry only columns.
  s.items = {goods_item("001")};
  s.consumidor = {consumidor_row()};
  s.pagamentos = {cash_payment("15")};
  return s;
}

// Takes the sale by value and returns the changed copy, so base_sale() can be passed directly and
// no caller's sale is touched.
SaleRows with_responsible(SaleRows s) {
  s.sale("NRCNPJRESPTEC", "34.587.219/0001-50").sale("NMCONTRESPTEC", "Suporte Fiscal");
  s.sale("DSEMAILRESPTEC", "fiscal@example.com").sale("NRFONERESPTEC", "(11) 99999-9999");
  return s;
}

Rowset SaleRows::consumidor_rows() const { return rows(consumidor, consumidor_row()); }
Rowset SaleRows::integracao_fili_rows() const { return rows(integracao_fili, integracao_fili_row()); }
Rowset SaleRows::comanda_rows() const { return rows(comanda, comanda_row()); }
Rowset SaleRows::integracao_rows() const { return rows(integracao, integracao_row()); }
// The zero cash payment only supplies column names for an empty payment list; its values never
// reach a rowset.
Rowset SaleRows::pagamento_rows() const { return rows(pagamentos, cash_payment("0")); }

// Runs the builder on a fresh writer and returns its text only when the depth is back to zero; an
// element left open throws logic_error naming how many remain open.
std::string group_xml(const std::function<void(XmlWriter& w)>& write) {
  XmlWriter w;
  write(w);
  if (w.depth() != 0) throw std::logic_error("the builder left " + std::to_string(w.depth()) + " elements open");
  return w.take();
}

}  // namespace kor::test
