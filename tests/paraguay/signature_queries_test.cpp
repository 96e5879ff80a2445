// The Paraguayan part's queries and commands on each database (SQLite always, PostgreSQL when
// configured), on the demo sale and small changes to it: the issuer's columns, grouping of
// quantities with at most one decimal, fee products, product codes, and the sale's update.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "paraguay/paraguay_part.h"
#include "support/test_database.h"

namespace kor {
namespace {

// Key of the demo sale that every query, insert and update here targets; the values are strings so
// the leading zeros stay.
const Params kSale{{"P_CDFILIAL", std::string("0001")},
                   {"P_CDCAIXA", std::string("001")},
                   {"P_NRSEQVENDA", std::string("0000000001")}};

// One line as the document reads it.
struct Line {
  std::string seq, code;
  // The numbers are rounded to four decimals by lines(), so == can compare sums exactly.
  double qty, unit, discount, surcharge;
  // Defaulted == compares all six fields, so comparing vectors also checks the row order.
  bool operator==(const Line&) const = default;
};
// Lets gtest print a Line readably when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Line& l) {
  return o << l.seq << " " << l.code << " q=" << l.qty << " u=" << l.unit << " d=" << l.discount
           << " s=" << l.surcharge;
}

// Runs once per backend name from database_backends(); each test builds its own TestDatabase from
// that name.
class SignatureQueries : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Gives PARAVEND a stamp number and date before every test; the first test reads both back on
    // every row.
    exec("UPDATE PARAVEND SET NRTIMBRESIGNA = '12560693', DTTIMBRESIGNA = '2026-01-15 00:00:00'");
  }
  void exec(const std::string& sql) {
    // The same SQL text is used for every backend through the .all field.
    const Query q{"test statement", {.all = sql.c_str()}};
    db.db().execute(q);
  }
  void add_item(const char* seq, const char* product, const char* qty, const char* unit, const char* discount,
                const char* surcharge) {
    // The numeric arguments are pasted into the SQL unquoted, so they must be numeric literals
    // such as "7.50"; VRUNITVENDCL is always 0.
    exec(std::string("INSERT INTO ITEMVENDA (CDFILIAL, CDCAIXA, NRSEQVENDA, NRSEQUITVEND, CDPRODUTO, QTPRODVEND, "
                     "VRUNITVEND, VRUNITVENDCL, VRDESITVEND, VRACRITVEND) VALUES ('0001', '001', '0000000001', '") +
         seq + "', '" + product + "', " + qty + ", " + unit + ", 0, " + discount + ", " + surcharge + ")");
    // Each new item also gets a tax row with code '00', 18 and 100, the same tax data the demo
    // items carry.
    exec(std::string("INSERT INTO ITVENDAIMPOS (CDFILIAL, CDCAIXA, NRSEQVENDA, NRSEQUITVEND, CDIMPOSTO, "
                     "VRPEALPRODIT, VRPRBCREDUICMS) VALUES ('0001', '001', '0000000001', '") +
         seq + "', '00', 18, 100)");
  }
  Rowset venda() { return db.db().query(sql_adqVendaSignature, kSale); }
  std::vector<Line> lines() {
    Rowset r = venda();
    std::vector<Line> out;
    // Rounding to four decimals absorbs float error: grouped surcharges 0.10 + 0.05 sum to
    // 0.15000000000000002 and come out as 0.15.
    auto at = [&](const char* c) { return std::round(r.number(c) * 10000) / 10000; };
    // Rows are kept in the order the signature query returns them.
    for (r.first(); !r.eof(); r.next())
      out.push_back({r.text("NRSEQUITVEND"), r.text("CDARVPROD"), at("QTPRODVEND"), at("VRUNITVEND"),
                     at("VRDESITVEND"), at("VRACRITVEND")});
    return out;
  }
  test::TestDatabase db{GetParam()};
};

TEST_P(SignatureQueries, DemoSaleCarriesTheIssuerOnEveryLine) {
  Rowset r = venda();
  // The demo sale has three items; the issuer and sale columns repeat on each row.
  ASSERT_EQ(r.size(), 3u);
  for (r.first(); !r.eof(); r.next()) {
    EXPECT_EQ(r.text("CDINSCESTA"), "147.283.560.117");
    EXPECT_EQ(r.text("CDLOJA"), "001");
    EXPECT_EQ(r.text("CDCAIXA"), "001");
    EXPECT_EQ(r.text("NRTIMBRESIGNA"), "12560693");
    EXPECT_EQ(r.datetime("DTTIMBRESIGNA")->iso(), "2026-01-15T00:00:00");
    EXPECT_EQ(r.text("NMRAZSOCFILI"), "LANCHONETE PAULISTA DEMONSTRACAO LTDA");
    EXPECT_EQ(r.text("DSENDEIEST"), "RUA DOS PINHEIROS");  // the ENDEFILI row of type 'C'
    EXPECT_EQ(r.text("NRENDEFILISEP"), "1234");
    EXPECT_EQ(r.text("NRTELEFILI"), "1130000000");
    EXPECT_EQ(r.text("DSEMAILFILI"), "fiscal@lanchonete-paulista.example");
    EXPECT_EQ(r.text("IDTPAMBNFCE"), "2");
    EXPECT_EQ(r.text("CDFILIAL"), "0001");
    EXPECT_EQ(r.text("NRSEQVENDA"), "0000000001");
  }
  // seek moves to a given row so per-product columns can be checked; the tax type differs between
  // the two rows checked.
  r.seek(1);
  EXPECT_EQ(r.text("NMPRODUTO"), "Refrigerante lata 350 ml");
  EXPECT_EQ(r.text("SGUNIDADE"), "UN");
  EXPECT_EQ(r.text("IDTPIMPOSFIS"), "F");
  r.seek(2);
  EXPECT_EQ(r.text("IDTPIMPOSFIS"), "T");
  EXPECT_DOUBLE_EQ(r.number("VRPEALPRODIT"), 18);
  EXPECT_DOUBLE_EQ(r.number("VRPRBCREDUICMS"), 100);
  // Items 1 and 2 have whole quantities, item 3 two decimals: row by row.
  EXPECT_EQ(lines(), (std::vector<Line>{{"001", "1001", 2, 7.5, 0, 0},
                                        {"002", "1002", 1, 6, 0, 0},
                                        {"003", "1003", 0.35, 59.9, 0.96, 0}}));
}

TEST_P(SignatureQueries, QuantitiesWithOneDecimalAreGroupedWhenTheBranchAsks) {
  // Grouping trace for item 001 with 004 and 005: quantity 2 + 1 + 0.5 = 3.5, discount 0 + 0.25 +
  // 0 = 0.25, surcharge 0 + 0.10 + 0.05 = 0.15. The row keeps sequence 001.
  add_item("004", "1001", "1", "7.50", "0.25", "0.10");   // joins item 1
  add_item("005", "1001", "0.5", "7.50", "0", "0.05");    // one decimal: joins item 1 too
  add_item("006", "1001", "1", "8.00", "0", "0");         // another price: a row of its own
  add_item("007", "1001", "0.25", "7.50", "0.01", "0");  // two decimals: never grouped
  EXPECT_EQ(lines(), (std::vector<Line>{{"001", "1001", 3.5, 7.5, 0.25, 0.15},
                                        {"002", "1002", 1, 6, 0, 0},
                                        {"003", "1003", 0.35, 59.9, 0.96, 0},
                                        {"006", "1001", 1, 8, 0, 0},
                                        {"007", "1001", 0.25, 7.5, 0.01, 0}}));
  // With IDAGRUPITEMXML set to 'N' nothing is grouped, and every item is its own row in sequence
  // order.
  exec("UPDATE PARAVEND SET IDAGRUPITEMXML = 'N'");
  EXPECT_EQ(lines(), (std::vector<Line>{{"001", "1001", 2, 7.5, 0, 0},
                                        {"002", "1002", 1, 6, 0, 0},
                                        {"003", "1003", 0.35, 59.9, 0.96, 0},
                                        {"004", "1001", 1, 7.5, 0.25, 0.1},
                                        {"005", "1001", 0.5, 7.5, 0, 0.05},
                                        {"006", "1001", 1, 8, 0, 0},
                                        {"007", "1001", 0.25, 7.5, 0.01, 0}}));
}

TEST_P(SignatureQueries, FeeProductsWithTreatmentPCarryTheSurchargeInTheUnitPrice) {
  struct Case {
    const char* loja;  // the store's set-up
    double unit, surcharge;
  };
  const Case cases[] = {
      {"CDPRODTAXAENTR = '9001', IDTRATTAXAENTR = 'P'", 10, 0},
      {"CDPRODTAXASERV = '9001', IDTRATTAXASERV = 'P'", 10, 0},
      {"CDPRODTXEXCEDE = '9001', IDTRATTAXASERV = 'P'", 10, 0},
      {"CDPRODTAXAENTR = '9001', IDTRATTAXAENTR = 'N'", 8, 2},
      {"CDPRODTXEXCEDE = '9001', IDTRATTAXAENTR = 'P'", 8, 2},  // the excess fee follows the service's treatment
  };
  // A fee item priced 8 with a surcharge of 2.
  add_item("004", "9001", "1", "8", "0", "2");
  for (const auto& c : cases) {
    // Clears all three fee codes and both treatments before each case, so no setting carries over
    // from the previous case.
    exec("UPDATE LOJA SET CDPRODTAXASERV = NULL, CDPRODTAXAENTR = NULL, CDPRODTXEXCEDE = NULL, "
         "IDTRATTAXASERV = 'N', IDTRATTAXAENTR = 'N'");
    exec(std::string("UPDATE LOJA SET ") + c.loja);
    const auto l = lines();
    ASSERT_EQ(l.size(), 4u);
    // The fee item sorts after the three demo items, at index 3.
    EXPECT_EQ(l[3], (Line{"004", "9001", 1, c.unit, 0, c.surcharge})) << c.loja;
    // Demo item 001 is unchanged in every case; only the fee product is affected.
    EXPECT_EQ(l[0], (Line{"001", "1001", 2, 7.5, 0, 0})) << c.loja;
  }
}

TEST_P(SignatureQueries, ProductCodeByTheBranchsChoice) {
  struct Case {
    const char* flag;
    const char* codes[3];
  };
  // 'S' changes only the refrigerant's code, since the other two products fall back to their own
  // code. 'X' gives that product another code.
  const Case cases[] = {{"N", {"1001", "1002", "1003"}},
                        {"S", {"1001", "7898352164708", "1003"}},  // bar code, or the code without one
                        {"X", {"1001", "REF-LATA-350", "1003"}}};
  for (const auto& c : cases) {
    exec(std::string("UPDATE PARAVEND SET IDENVIACDBARXML = '") + c.flag + "'");
    const auto l = lines();
    ASSERT_EQ(l.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(l[i].code, c.codes[i]) << c.flag << " " << i;
  }
}

TEST_P(SignatureQueries, CustomerFromTheSale) {
  // The name has an accented character, so the text must round-trip through each backend
  // unchanged.
  exec("UPDATE VENDA SET NRINSCRCONS = '4567890', NMCONSVEND = 'Juan Pérez'");
  Rowset r = venda();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.text("NRINSCRCONS"), "4567890");
  EXPECT_EQ(r.text("NMCONSVEND"), "Juan Pérez");
}

TEST_P(SignatureQueries, UpdateRecordsTheOutcomeOnTheSaleOnly) {
  Command upd(db.db(), sql_acmUpdSignature);
  const DateTime emitted{2026, 12, 13, 10, 20, 30}, sent{2026, 12, 13, 10, 20, 35}, protocol{2026, 12, 13, 10, 20, 40};
  // A text of over 20000 characters checks that the XML column keeps a long document whole.
  const std::string document = "<rDE>" + std::string(20000, 'x') + "</rDE>";
  // Only the protocol time varies, so the second run can pass Null for it.
  auto params = [&](Param protocolo) {
    return Params{{"P_IDSTATUSNFCE", std::string("A")},
                  {"P_DSOBSSTATUSNFCE", std::string("Aprobado")},
                  {"P_NRNOTAFISCALCE", std::string("0000042")},
                  {"P_CDSERIENFCE", std::string("001")},
                  {"P_NRACESSONFCE", std::string("01800123457001001000004222026121311234567898")},
                  {"P_NRLANCTONFCE", std::string("123456789")},
                  {"P_DTEMISSAONFCE", emitted},
                  {"P_DTENVIONFCE", sent},
                  {"P_DTHRPROTOCONFCE", protocolo},
                  {"P_DSARQXMLNFCE", document},
                  {"P_CDFILIAL", std::string("0001")},
                  {"P_CDCAIXA", std::string("001")},
                  {"P_NRSEQVENDA", std::string("0000000001")}};
  };
  // Ordering by register and sequence puts the demo sale (register 001) first and another
  // register's sale after it.
  const Query read{"test query",
                   {.all = "SELECT NRSEQVENDA, IDSTATUSNFCE, DSOBSSTATUSNFCE, NRNOTAFISCALCE, CDSERIENFCE, "
                           "NRACESSONFCE, NRLANCTONFCE, DTEMISSAONFCE, DTENVIONFCE, DTHRPROTOCONFCE, DSARQXMLNFCE "
                           "FROM VENDA WHERE CDFILIAL = '0001' ORDER BY CDCAIXA, NRSEQVENDA"}};
  // Execute returns the affected row count; 1 means the key matched only the demo sale.
  EXPECT_EQ(upd.Execute(params(protocol)), 1);
  Rowset r = db.db().query(read);
  ASSERT_GE(r.size(), 2u);
  r.first();
  EXPECT_EQ(r.text("IDSTATUSNFCE"), "A");
  EXPECT_EQ(r.text("DSOBSSTATUSNFCE"), "Aprobado");
  EXPECT_EQ(r.text("NRNOTAFISCALCE"), "0000042");
  EXPECT_EQ(r.text("CDSERIENFCE"), "001");
  EXPECT_EQ(r.text("NRACESSONFCE"), "01800123457001001000004222026121311234567898");
  EXPECT_EQ(r.text("NRLANCTONFCE"), "123456789");
  EXPECT_EQ(r.datetime("DTEMISSAONFCE"), emitted);
  EXPECT_EQ(r.datetime("DTENVIONFCE"), sent);
  EXPECT_EQ(r.datetime("DTHRPROTOCONFCE"), protocol);
  EXPECT_EQ(r.text("DSARQXMLNFCE"), document);
  r.next();  // another register's sale is untouched
  EXPECT_NE(r.text("IDSTATUSNFCE"), "A");
  EXPECT_TRUE(r.is_null("DSARQXMLNFCE"));

  // Binding Null clears the protocol time, and datetime() then returns an empty optional.
  EXPECT_EQ(upd.Execute(params(Null{})), 1);
  r = db.db().query(read);
  EXPECT_FALSE(r.datetime("DTHRPROTOCONFCE").has_value());
}

// Each instantiation is named after its backend.
INSTANTIATE_TEST_SUITE_P(Databases, SignatureQueries, ::testing::ValuesIn(test::database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor
