// The Chilean part's queries on each database (SQLite always, PostgreSQL when configured):
// the demo outlet's sale against a hand computation, the ceiling and the rounding of the net
// unit amount (halves, negative amounts, quotients that are whole in decimal), and the
// three VENDA commands.
#include <gtest/gtest.h>

#include "chile/chile_part.h"
#include "support/test_database.h"

namespace kor {
namespace {

// Key of the demo sale that every query and command below uses.
const Params kSale{{"P_CDFILIAL", std::string("CL01")},
                   {"P_CDCAIXA", std::string("001")},
                   {"P_NRSEQVENDA", std::string("0000000001")}};

// Runs each test once per backend name; gtest builds a new fixture, and so a new TestDatabase, for
// every test.
class ChileQueries : public ::testing::TestWithParam<std::string> {
 protected:
  void exec(const std::string& sql) {
    const Query q{"test statement", {.all = sql.c_str()}};
    db.db().execute(q);
  }
  Rowset itens() { return db.db().query(sql_adqVendaChile, kSale); }
  Rowset totais() { return db.db().query(sql_adqImpVendaChile, kSale); }
  // Sets the branch's provider flag, which the totals query reads: "1" takes the ceiling of the
  // net unit amount and "2" rounds it.
  void provedor(const char* id) { exec(std::string("UPDATE PARAVEND SET IDINTBOLETCHILE = '") + id + "' WHERE CDFILIAL = 'CL01'"); }
  test::TestDatabase db{GetParam()};
};

// 2 x 2490 and 1 x 1190 taxed at 19 %, 1 x 8000 exempt.
TEST_P(ChileQueries, DemoSaleMatchesTheHandComputation) {
  Rowset r = itens();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r.text("CDINSCMUNI"), "76123456-0");
  EXPECT_EQ(r.text("NMRAZSOCEMPR"), "EMPANADAS DEMOSTRACION SPA");
  EXPECT_EQ(r.text("CDCODSCONSPROD"), "81234567");
  EXPECT_EQ(r.text("DSENDEIEST"), "Av. Libertador Bernardo O'Higgins 1234");
  EXPECT_EQ(r.text("NMMUNICIPIO"), "Santiago");
  EXPECT_EQ(r.text("NMESTADO"), "Santiago");
  // CEILING(2490 / 1.19 = 2092.44) = 2093 per unit.
  EXPECT_EQ(r.text("NRSEQUITVEND"), "001");
  // 2 x 2093 = 4186.
  EXPECT_DOUBLE_EQ(r.number("VRTOTITEM"), 4186);
  // 2490 - 2093 = 397.
  EXPECT_DOUBLE_EQ(r.number("VRIMPOPRODIT"), 397);
  EXPECT_DOUBLE_EQ(r.number("VRUNITVEND"), 2490);
  r.next();
  EXPECT_EQ(r.text("CDARVPROD"), "CL102");
  EXPECT_DOUBLE_EQ(r.number("VRTOTITEM"), 1000);  // 1190 / 1.19 is 1000 exactly
  EXPECT_DOUBLE_EQ(r.number("VRIMPOPRODIT"), 190);
  r.next();
  EXPECT_EQ(r.text("IDTPIMPOSFIS"), "I");
  EXPECT_DOUBLE_EQ(r.number("VRTOTITEM"), 8000);
  EXPECT_DOUBLE_EQ(r.number("VRIMPOPRODIT"), 0);

  Rowset t = totais();
  ASSERT_EQ(t.size(), 1u);
  // 4186 + 1000 from the two taxed lines; the exempt 8000 is reported apart.
  EXPECT_DOUBLE_EQ(t.number("VRTOTTRIBUT"), 5186);
  EXPECT_DOUBLE_EQ(t.number("VRTOTISENTO"), 8000);
  // (2490 - 2490 / 1.19) x 2 + 190, not rounded.
  EXPECT_NEAR(t.number("VRIMPOPRODIT"), 985.126050, 1e-5);
  EXPECT_EQ(t.text("IDINTBOLETCHILE"), "1");

  provedor("2");  // Febos: the quotient rounded, 2092 per unit
  t = totais();
  ASSERT_EQ(t.size(), 1u);
  // 2 x 2092 + 1000 = 5184, and the tax is (2490 - 2092) x 2 + 190 = 986.
  EXPECT_DOUBLE_EQ(t.number("VRTOTTRIBUT"), 5184);
  EXPECT_DOUBLE_EQ(t.number("VRIMPOPRODIT"), 986);
  EXPECT_EQ(t.text("IDINTBOLETCHILE"), "2");
}

TEST_P(ChileQueries, NetAmountOfAnItemIsTheCeilingOrTheRoundedQuotient) {
  struct Case {
    const char* base;
    const char* quantidade;
    double teto, arredondado;  // net line amount: CEILING, and rounded for Febos
  };
  const Case cases[] = {
      {"239.19", "2", 202, 202},        // 100.5 per unit: halves go up
      {"-239.19", "2", -200, -202},     // -100.5: CEILING towards zero, rounding away from it
      {"-2490", "1", -2092, -2092},     // -2092.44
      {"21.42", "2", 18, 18},           // 9 exactly, not 9.000000000000002
      {"1000000000000", "1", 840336134454, 840336134454},  // 840336134453.78
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // Each case first removes the line the previous case inserted, so the sale always has exactly
    // four lines.
    exec("DELETE FROM ITVENDAIMPOS WHERE CDFILIAL = 'CL01' AND NRSEQUITVEND = '004'");
    exec("DELETE FROM ITEMVENDA WHERE CDFILIAL = 'CL01' AND NRSEQUITVEND = '004'");
    exec(std::string("INSERT INTO ITEMVENDA (CDFILIAL, CDCAIXA, NRSEQVENDA, NRSEQUITVEND, CDPRODUTO, QTPRODVEND, "
                     "VRUNITVEND, VRUNITVENDCL) VALUES ('CL01', '001', '0000000001', '004', 'CL101', ") +
         c.quantidade + ", 0, 0)");
    exec(std::string("INSERT INTO ITVENDAIMPOS (CDFILIAL, CDCAIXA, NRSEQVENDA, NRSEQUITVEND, CDIMPOSTO, "
                     "VRPEALPRODIT, VRBASECALCICMS) VALUES ('CL01', '001', '0000000001', '004', 'IVA', 19, ") +
         c.base + ")");
    Rowset r = itens();
    ASSERT_EQ(r.size(), 4u);
    // Index 3 is the inserted line "004", ordered after "001" to "003".
    r.seek(3);
    EXPECT_DOUBLE_EQ(r.number("VRTOTITEM"), c.teto);
    provedor("1");
    // Provider 1 adds the ceiling to the demo's 5186, and provider 2 adds the rounded amount to
    // 5184.
    EXPECT_DOUBLE_EQ(totais().number("VRTOTTRIBUT"), 5186 + c.teto);
    provedor("2");
    EXPECT_DOUBLE_EQ(totais().number("VRTOTTRIBUT"), 5184 + c.arredondado);
  }
}

TEST_P(ChileQueries, ItemCodeFollowsTheBranchChoiceAndSaleWithoutItemsHasNoTotals) {
  // With bar codes chosen, a product without one falls back to its product code.
  exec("UPDATE PARAVEND SET IDENVIACDBARXML = 'S' WHERE CDFILIAL = 'CL01'");
  Rowset r = itens();
  EXPECT_EQ(r.text("CDARVPROD"), "CL101");  // no bar code: the product code
  r.next();
  EXPECT_EQ(r.text("CDARVPROD"), "7801610001196");
  // Removing every tax row empties both queries, so an item with no tax row is not listed.
  exec("DELETE FROM ITVENDAIMPOS WHERE CDFILIAL = 'CL01'");
  EXPECT_TRUE(itens().empty());
  EXPECT_TRUE(totais().empty());
}

TEST_P(ChileQueries, CommandsWriteOnlyTheirSale) {
  Command upd(db.db(), sql_acmUpdNFCeChile), canc(db.db(), sql_acmUpdNFCeChileCanc),
      pdf(db.db(), sql_acmUpdPdfNFCeChile);
  const DateTime quando{2026, 12, 11, 9, 30, 0};
  Params p = kSale;
  // Parameters the update needs beyond the sale key.
  for (auto [k, v] : {std::pair{"P_IDSTATUSNFCE", "A"}, {"P_DSOBSSTATUSNFCE", "1 - OK"},
                      {"P_NRNOTAFISCALCE", "000000042"}, {"P_CDSERIENFCE", "039"},
                      {"P_NRACESSONFCE", "NO TIENE"}, {"P_NRLANCTONFCE", ""}, {"P_NRINSJURIEST", "76123456-0"}})
    p.emplace_back(k, std::string(v));
  p.emplace_back("P_DTEMISSAONFCE", quando);
  p.emplace_back("P_DTENVIONFCE", quando);
  upd.ExecuteOne(p);
  canc.ExecuteOne({{"P_NRFOLIODTECRED", std::string("000000007")}, {"P_DTENVIODTECRED", quando},
                   kSale[0], kSale[1], kSale[2]});
  // A 200000-character value checks that the column stores long text whole.
  pdf.ExecuteOne({{"P_DSARQXMLNFCE", std::string(200000, 'Q')}, kSale[0], kSale[1], kSale[2]});
  const Query q{"test query",
                {.all = "SELECT CDFILIAL, IDSTATUSNFCE, NRNOTAFISCALCE, CDSERIENFCE, NRACESSONFCE, DTEMISSAONFCE, "
                        "NRFOLIODTECRED, DTENVIODTECRED, DSARQXMLNFCE FROM VENDA "
                        "WHERE CDFILIAL IN ('CL01', 'CL02') ORDER BY CDFILIAL"}};
  Rowset r = db.db().query(q);
  // CL02 is another sale that must stay untouched, so its written columns remain null.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.text("IDSTATUSNFCE"), "A");
  EXPECT_EQ(r.text("NRNOTAFISCALCE"), "000000042");
  EXPECT_EQ(r.text("CDSERIENFCE"), "039");
  EXPECT_EQ(r.text("NRACESSONFCE"), "NO TIENE");
  EXPECT_EQ(r.datetime("DTEMISSAONFCE"), quando);
  EXPECT_EQ(r.text("NRFOLIODTECRED"), "000000007");
  EXPECT_EQ(r.datetime("DTENVIODTECRED"), quando);
  EXPECT_EQ(r.text("DSARQXMLNFCE").size(), 200000u);
  r.next();
  EXPECT_TRUE(r.is_null("IDSTATUSNFCE"));
  EXPECT_TRUE(r.is_null("NRFOLIODTECRED"));
  EXPECT_TRUE(r.is_null("DSARQXMLNFCE"));
}

// One instance of the suite runs for each name from database_backends().
INSTANTIATE_TEST_SUITE_P(Databases, ChileQueries, ::testing::ValuesIn(test::database_backends()));

}  // namespace
}  // namespace kor
