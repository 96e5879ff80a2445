// The document queries on each database (SQLite always, PostgreSQL when configured), on the
// demo sale and small changes to it: grouping of whole quantities, dropped items, fee
// products, product codes, the consumer's cleaned name and the payment rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "nfce/document.h"
#include "package/funcoes_nfce.h"
#include "support/test_database.h"

namespace kor {
namespace {

// Runs the NFC-e document queries on each configured test database and checks their rows on the
// demo sale and on small edits to it, then checks that SQLite and PostgreSQL give the same rows
// and the same built document for a set of awkward sales. Each DocumentQueries test gets its own
// TestDatabase for its parameter, edits it with exec and reads back through the package queries
// with kSale or kSaleNoStore. DialectAgreement holds one database of each kind, applies every
// statement to both, and compares query rows cell by cell before comparing the documents from
// build_nfce_document. kSale names the demo sale's branch, till, store and sale sequence.
const Params kSale{{"P_CDFILIAL", std::string("0001")},
                   {"P_CDCAIXA", std::string("001")},
                   {"P_CDLOJA", std::string("001")},
                   {"P_NRSEQVENDA", std::string("0000000001")}};
// The same sale without P_CDLOJA, passed to the consumer, payment and cancelled-value queries.
const Params kSaleNoStore{{"P_CDFILIAL", std::string("0001")},
                          {"P_CDCAIXA", std::string("001")},
                          {"P_NRSEQVENDA", std::string("0000000001")}};

// The parameter is a backend name from test::database_backends(), and the instantiation below also
// uses it as the test name suffix.
class DocumentQueries : public ::testing::TestWithParam<std::string> {
 protected:
  // The statement goes in the .all slot, so one SQL text serves every dialect and edits must be
  // written in SQL both databases accept.
  void exec(const std::string& sql) {
    // q keeps sql.c_str(), a pointer into sql, so it is only valid while sql lives; here it is
    // used within the call.
    const Query q{"test statement", {.all = sql.c_str()}};
    db.db().execute(q);
  }
  // The item-level document query: one row per item, each carrying the sale's header, address and
  // key fields.
  Rowset venda() { return db.db().query(sql_adqVendaNFCe, kSale); }
  // VRIMPOPRODIT of each row, in order.
  std::vector<double> icms(Rowset r) {
    std::vector<double> v;
    // Rounding to four decimals, as round(x * 10000) / 10000, lets computed values such as 3.0618
    // compare exactly despite binary floating error.
    for (r.first(); !r.eof(); r.next()) v.push_back(std::round(r.number("VRIMPOPRODIT") * 10000) / 10000);
    return v;
  }
  // Built from GetParam() per test, so edits made in one test do not reach another.
  test::TestDatabase db{GetParam()};
};

TEST_P(DocumentQueries, DemoSaleHasOneRowPerItemWithTheSaleOnEach) {
  Rowset r = venda();
  ASSERT_EQ(r.size(), 3u);
  const char* seq[] = {"001", "002", "003"};
  const char* cod[] = {"1001", "1002", "1003"};
  for (size_t i = 0; i < 3; ++i) {
    // seek takes a zero-based row index; rows come in NRSEQUITVEND order.
    r.seek(i);
    EXPECT_EQ(r.text("NRSEQUITVEND"), seq[i]);
    EXPECT_EQ(r.text("CDARVPROD"), cod[i]);
    EXPECT_EQ(r.text("NRACESSONFCE"), "35261234587219000150650010000000011472819355");
    EXPECT_EQ(r.text("CDVERSAOXMLNFCE"), "4.00");
    EXPECT_EQ(r.text("CDSERIENFCE"), "001");
    EXPECT_EQ(r.text("DSENDEIEST"), "RUA DOS PINHEIROS");  // the ENDEFILI row of type 'C'
    EXPECT_EQ(r.text("NRENDEFILISEP"), "1234");
    EXPECT_EQ(r.text("CDMUNICIBGE"), "3550308");
    EXPECT_EQ(r.text("CDESTADOIBGE"), "35");
    EXPECT_EQ(r.text("SGESTADO"), "SP");
    EXPECT_EQ(r.datetime("DTEMISSAONFCE")->iso(), "2026-12-10T12:34:56");
    EXPECT_DOUBLE_EQ(r.number("VRTOTTRIBIBPT"), 12.3);
  }
  r.seek(1);
  EXPECT_EQ(r.text("CDCEST"), "03.011.00");  // from the product when the tax set-up has none
  EXPECT_EQ(r.text("CDCSTICMS"), "60");
  r.seek(2);
  EXPECT_DOUBLE_EQ(r.number("QTPRODVEND"), 0.35);
  EXPECT_DOUBLE_EQ(r.number("VRDESITVEND"), 0.96);
  EXPECT_DOUBLE_EQ(r.number("VRUNITVEND"), 59.9);
  EXPECT_EQ(r.text("VRALIQPIS"), "0,65");
  // Items 1 and 2 are whole and grouped (ICMS from the summed values); item 3 comes with its
  // stored ICMS.
  EXPECT_EQ(icms(r), (std::vector<double>{2.7, 0, 3.6}));
}

TEST_P(DocumentQueries, GroupedHalfComputesTheIcmsAndTheOtherKeepsTheStoredOne) {
  // The 9.99 stored for item 1 is expected to be ignored below, since a grouped item takes its
  // ICMS from the summed values.
  exec("UPDATE ITVENDAIMPOS SET VRIMPOPRODIT = 9.99 WHERE NRSEQUITVEND = '001'");
  exec("UPDATE ITVENDAIMPOS SET VRIMPOPRODIT = 1.11 WHERE NRSEQUITVEND = '003'");
  // Worked: trunc2(0.3 x 59.90) = 17.97, less the 0.96 discount gives 17.01, and 17.01 x 18 % =
  // 3.0618.
  exec("UPDATE ITEMVENDA SET QTPRODVEND = 0.3 WHERE NRSEQUITVEND = '003'");
  // 0.3 less its truncation to one decimal is 0: grouped, so (trunc2(0.3 x 59.90) - 0.96) x 18 %.
  EXPECT_EQ(icms(venda()), (std::vector<double>{2.7, 0, 3.0618}));
  // With grouping off, each item returns its stored VRIMPOPRODIT, so the 9.99 and 1.11 set above
  // come back unchanged.
  exec("UPDATE PARAVEND SET IDAGRUPITEMXML = 'N'");
  EXPECT_EQ(icms(venda()), (std::vector<double>{9.99, 0, 1.11}));
}

TEST_P(DocumentQueries, ItemWithoutTaxRowIsLeftOut) {
  // An item needs its ITVENDAIMPOS row to appear; the remaining rows keep their order, so position
  // 1 becomes item 003.
  exec("DELETE FROM ITVENDAIMPOS WHERE NRSEQUITVEND = '002'");
  Rowset r = venda();
  ASSERT_EQ(r.size(), 2u);
  r.seek(1);
  EXPECT_EQ(r.text("NRSEQUITVEND"), "003");
}

TEST_P(DocumentQueries, NoRowsForABatchInProcessingOrWithoutKey) {
  // A sale with status 'T' gives no rows, and one with status 'R' still gives none once its access
  // key is null.
  exec("UPDATE VENDA SET IDSTATUSNFCE = 'T'");
  EXPECT_TRUE(venda().empty());
  exec("UPDATE VENDA SET IDSTATUSNFCE = 'R', NRACESSONFCE = NULL");
  EXPECT_TRUE(venda().empty());
}

TEST_P(DocumentQueries, FeeProductCarriesItsSurchargeInTheUnitPrice) {
  // Product 9001 becomes the store's fee product with treatment 'P'; item 004 below sells it at 8
  // with a surcharge of 2.
  exec("UPDATE LOJA SET CDPRODTAXAENTR = '9001', IDTRATTAXAENTR = 'P'");
  exec("INSERT INTO ITEMVENDA (CDFILIAL, CDCAIXA, NRSEQVENDA, NRSEQUITVEND, CDPRODUTO, QTPRODVEND, VRUNITVEND, "
       "VRUNITVENDCL, VRDESITVEND, VRACRITVEND) VALUES ('0001', '001', '0000000001', '004', '9001', 1, 8, 0, 0, 2)");
  // Without this tax row the new item would be dropped; its 'ISS' tax is what the query reports as
  // IDTPIMPOSFIS 'S'.
  exec("INSERT INTO ITVENDAIMPOS (CDFILIAL, CDCAIXA, NRSEQVENDA, NRSEQUITVEND, CDIMPOSTO, VRIMPOPRODIT, "
       "VRIMPOPRODREDUZ, VRBCPISCOFINS) VALUES ('0001', '001', '0000000001', '004', 'ISS', 0, 0, 10)");
  exec("UPDATE ITEMVENDA SET VRACRITVEND = 0.5 WHERE NRSEQUITVEND = '001'");
  Rowset r = venda();
  ASSERT_EQ(r.size(), 4u);
  r.seek(3);
  // The fee's surcharge is folded in: 8 + 2 = 10, leaving VRACRITVEND at 0.
  EXPECT_DOUBLE_EQ(r.number("VRUNITVEND"), 10);
  EXPECT_DOUBLE_EQ(r.number("VRACRITVEND"), 0);
  EXPECT_EQ(r.text("IDTPIMPOSFIS"), "S");
  r.seek(0);  // an ordinary product keeps its surcharge apart
  EXPECT_DOUBLE_EQ(r.number("VRUNITVEND"), 7.5);
  EXPECT_DOUBLE_EQ(r.number("VRACRITVEND"), 0.5);
}

// IDENVIACDBARXML picks which code goes in CDARVPROD; only item 2 has alternative codes in the
// demo data, so items 1 and 3 keep theirs in every case.
TEST_P(DocumentQueries, ProductCodeSentByTheBranchsChoice) {
  struct Case {
    const char* flag;
    const char* codes[3];
  };
  const Case cases[] = {{"S", {"1001", "7898352164708", "1003"}},
                        {"X", {"1001", "REF-LATA-350", "1003"}},
                        {"N", {"1001", "1002", "1003"}}};
  for (const auto& c : cases) {
    // Each case sets the flag afresh on the same database, so the cases do not depend on their
    // order.
    exec(std::string("UPDATE PARAVEND SET IDENVIACDBARXML = '") + c.flag + "'");
    Rowset r = venda();
    ASSERT_EQ(r.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      r.seek(i);
      EXPECT_EQ(r.text("CDARVPROD"), c.codes[i]) << c.flag << " item " << i + 1;
    }
  }
}

TEST_P(DocumentQueries, ConsumerWithCleanedName) {
  // The name mixes dots, parentheses, a hyphen, a slash, an asterisk, a quote, a backslash and a
  // comma; the expected "Dr João SilvaJr 20" keeps letters, accents, spaces and digits only.
  exec("UPDATE VENDA SET NRINSCRCONS = '38647195264', NMCONSVEND = 'Dr. João (Silva)-Jr/*\"\\ 2,0', "
       "CDCLIENTE = '000001', CDCONSUMIDOR = '0001'");
  Rowset r = db.db().query(sql_adqConsumidorNFCe, kSaleNoStore);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.text("NMCONSVEND"), "Dr João SilvaJr 20");
  EXPECT_EQ(r.text("NRINSCRCONS"), "38647195264");
  EXPECT_EQ(r.text("NMCONSUMIDOR"), "CONSUMIDOR DEMONSTRACAO");
  EXPECT_EQ(r.text("NRINSJURCLIE"), "386.471.952-64");
  // A sale without a registered consumer still has its row.
  exec("UPDATE VENDA SET CDCLIENTE = NULL, CDCONSUMIDOR = NULL");
  r = db.db().query(sql_adqConsumidorNFCe, kSaleNoStore);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.text("NRINSCRCONS"), "38647195264");
}

TEST_P(DocumentQueries, PaymentsAndTheCancelledSalesValue) {
  // The rowset starts on its first row, so the first checks need no first() call.
  Rowset p = db.db().query(sql_adqRecebimentoNFCe, kSaleNoStore);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p.text("IDTIPORECE"), "4");
  EXPECT_DOUBLE_EQ(p.number("VRMOVIVEND"), 25);
  p.next();
  EXPECT_EQ(p.text("IDTIPORECE"), "1");
  EXPECT_EQ(p.text("CDADMINCART"), "28.591.463/0001-94");
  EXPECT_EQ(p.text("CDNSUHOSTTEF"), "000123456");
  EXPECT_EQ(p.text("IDDESABTEF"), "N");
  p.next();
  EXPECT_EQ(p.text("IDTIPOMOVIVE"), "S");
  EXPECT_DOUBLE_EQ(p.number("VRMOVIVEND"), 5);

  // 15.00 + 6.00 + trunc2(0.35 x 59.90) - 0.96: the items' value as the document shows it.
  Rowset c = db.db().query(sql_adqRecCancNFCe, kSaleNoStore);
  ASSERT_EQ(c.size(), 1u);
  // The cancelled-value row has an empty receipt type and no movement type column at all.
  EXPECT_TRUE(c.text("IDTIPORECE").empty());
  EXPECT_NEAR(c.number("VRMOVIVEND"), 41.0, 1e-9);
  EXPECT_FALSE(c.has_column("IDTIPOMOVIVE"));
}

TEST_P(DocumentQueries, OrderAndIntegrations) {
  exec("INSERT INTO INTEGRACAO (IDINTEGRACAO, NRCNPJINT, NMINTEGRACAO) VALUES ('IFD', '14380200000121', 'iFood')");
  // A branch integration with a null CNPJ is not returned; of the two with a CNPJ only the 'RAP'
  // row is expected.
  exec("INSERT INTO INTEGRACAOFILI (CDFILIAL, IDINTEGRACAO, NRCNPJINTFILI, DSTOKENFILI) "
       "VALUES ('0001', 'AAA', NULL, 'sem-cnpj')");
  exec("INSERT INTO INTEGRACAOFILI (CDFILIAL, IDINTEGRACAO, NRCNPJINTFILI, DSTOKENFILI) "
       "VALUES ('0001', 'RAP', '28591463000194', 'loja-rap')");
  exec("INSERT INTO INTEGRACAOFILI (CDFILIAL, IDINTEGRACAO, NRCNPJINTFILI, DSTOKENFILI) "
       "VALUES ('0001', 'ZZZ', '34587219000150', 'loja-zzz')");
  exec("INSERT INTO COMANDAVEN (CDFILIAL, CDLOJA, NRVENDAREST, IDORGCMDVENDA, NRINSCCONSCMD, DSCONSUMIDOR) "
       "VALUES ('0001', '001', '777', '0001IFD', '38647195264', 'Maria')");
  Rowset f = db.db().query(sql_adqIntegracaoFili, {{"P_CDFILIAL", std::string("0001")}});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f.text("NRCNPJINTFILI"), "28591463000194");
  EXPECT_EQ(f.text("DSTOKENFILI"), "loja-rap");
  // The order's origin is found by branch, store and restaurant sale number; its IDORGCMDVENDA is
  // then not looked up here, the integration itself being read by id.
  Rowset o = db.db().query(sql_adqIdIntegracao, {{"P_CDFILIAL", std::string("0001")},
                                                 {"P_CDLOJA", std::string("001")},
                                                 {"P_NRVENDAREST", std::string("777")}});
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o.text("IDORGCMDVENDA"), "0001IFD");
  Rowset i = db.db().query(sql_adqIntegracao, {{"P_IDINTEGRACAO", std::string("IFD")}});
  ASSERT_EQ(i.size(), 1u);
  EXPECT_EQ(i.text("NMINTEGRACAO"), "iFood");
}

// Googletest requires generated names to be letters, digits or underscores, which the backend
// names must satisfy.
INSTANTIATE_TEST_SUITE_P(Databases, DocumentQueries, ::testing::ValuesIn(test::database_backends()),
                         [](const auto& info) { return info.param; });

// The same sales on SQLite and PostgreSQL give the same rows and byte-identical documents (or
// the same refusal): negative quantities (whole ones land in the grouped half on both),
// amounts of 10^8 and more, and products whose binary value lies just below a cent.
class DialectAgreement : public ::testing::Test {
 protected:
  // When PostgreSQL is not among the backends the test body is skipped, and both database pointers
  // stay null.
  void SetUp() override {
    const auto backends = test::database_backends();
    if (std::find(backends.begin(), backends.end(), "postgresql") == backends.end())
      GTEST_SKIP() << "KOR94000_TEST_PG is not set: no PostgreSQL to agree with";
    sqlite = std::make_unique<test::TestDatabase>("sqlite");
    postgresql = std::make_unique<test::TestDatabase>("postgresql");
  }
  // One Query object, run on SQLite first and then PostgreSQL, so both get the same text.
  void exec_both(const std::string& sql) {
    const Query q{"test statement", {.all = sql.c_str()}};
    sqlite->db().execute(q);
    postgresql->db().execute(q);
  }
  // The unsigned document of the sale, with its value as a cancelled sale as the payment,
  // or the build's error.
  static std::string document(Connection& c) {
    Rowset venda = c.query(sql_adqVendaNFCe, kSale), consumidor = c.query(sql_adqConsumidorNFCe, kSaleNoStore),
           fili = c.query(sql_adqIntegracaoFili, {{"P_CDFILIAL", std::string("0001")}}), none,
           pagamentos = c.query(sql_adqRecCancNFCe, kSaleNoStore);
    try {
      return build_nfce_document({venda, consumidor, fili, none, none, pagamentos}, {"1", "-03:00", "1.0.0"}).xml;
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }
  // Rows of a query, cells compared as numbers where both read as numbers.
  static void expect_same_rows(Rowset a, Rowset b, const std::string& at) {
    ASSERT_EQ(a.size(), b.size()) << at;
    ASSERT_EQ(a.columns().size(), b.columns().size()) << at;
    // b advances with a; the equal sizes asserted above make its end coincide with a's.
    for (a.first(), b.first(); !a.eof(); a.next(), b.next()) {
      for (int i = 0; i < static_cast<int>(a.columns().size()); ++i) {
        const std::string& name = a.columns()[size_t(i)];
        const auto x = parse_number(a.text(i)), y = parse_number(b.text(i));
        if (x && y)
          EXPECT_EQ(*x, *y) << at << " row " << a.position() << " " << name << ": " << a.text(i) << " / " << b.text(i);
        else if (name.starts_with("DT") || name.starts_with("dt"))
          EXPECT_EQ(a.datetime(i), b.datetime(i)) << at << " " << name;
        else
          EXPECT_EQ(a.text(i), b.text(i)) << at << " row " << a.position() << " " << name;
      }
    }
  }
  std::unique_ptr<test::TestDatabase> sqlite, postgresql;
};

TEST_F(DialectAgreement, SameSalesGiveTheSameDocuments) {
  // A fourth item, a copy of the first.
  exec_both("INSERT INTO ITEMVENDA (CDFILIAL, CDCAIXA, NRSEQVENDA, NRSEQUITVEND, CDPRODUTO, QTPRODVEND, VRUNITVEND, "
            "VRUNITVENDCL, VRDESITVEND, VRACRITVEND) SELECT CDFILIAL, CDCAIXA, NRSEQVENDA, '004', CDPRODUTO, "
            "QTPRODVEND, VRUNITVEND, VRUNITVENDCL, VRDESITVEND, VRACRITVEND FROM ITEMVENDA WHERE NRSEQUITVEND = '001'");
  exec_both("INSERT INTO ITVENDAIMPOS (CDFILIAL, CDCAIXA, NRSEQVENDA, NRSEQUITVEND, CDIMPOSTO, VRIMPOPRODIT, "
            "VRIMPOPRODREDUZ) SELECT CDFILIAL, CDCAIXA, NRSEQVENDA, '004', CDIMPOSTO, VRIMPOPRODIT, VRIMPOPRODREDUZ "
            "FROM ITVENDAIMPOS WHERE NRSEQUITVEND = '001'");
  struct Item {
    const char *qty, *price, *price_cl, *discount, *surcharge;
  };
  struct Sale {
    const char* note;
    Item items[4];
  };
  const Sale sales[] = {
      {"small", {{"3", "0.7", "0", "0", "0"}, {"1", "6", "0", "0", "0"}, {"0.35", "59.9", "0", "0.96", "0"},
                 {"2.5", "3.99", "0", "0", "0.01"}}},
      {"negative whole and fractional quantities",
       {{"-2.1", "1.005", "0", "0.50", "0"}, {"-2", "0.7", "0", "0", "0"}, {"-0.35", "59.9", "0", "0", "0"},
        {"-2.1", "3.3333", "0.0001", "0", "1.50"}}},
      {"amounts of 10^7 to 10^11",
       {{"1", "33754329.05", "0", "0", "0"}, {"3", "100000000.0049", "0", "0", "0"},
        {"1234.5678", "99999.9999", "0", "0.01", "0"}, {"1000", "99999999.9999", "0.0001", "0", "0"}}},
      {"negative amounts of 10^8",
       {{"-3", "100000000.0049", "0", "0", "0"}, {"-1.5", "33754329.05", "0", "0", "0"},
        {"-0.0001", "99999999.9999", "0", "0", "0"}, {"-7.3", "12345678.9012", "0.0001", "0", "0"}}},
  };
  // Every sale rewrites all four items' quantity, prices, discount and surcharge, so no value
  // carries over from the previous sale.
  for (const auto& sale : sales) {
    for (int i = 0; i < 4; ++i) {
      const Item& it = sale.items[i];
      // Values go in as SQL numeric literals, so each database parses the same decimal text; the
      // "00" prefix only forms valid sequences for items 1 to 9.
      exec_both(std::string("UPDATE ITEMVENDA SET QTPRODVEND = ") + it.qty + ", VRUNITVEND = " + it.price +
                ", VRUNITVENDCL = " + it.price_cl + ", VRDESITVEND = " + it.discount + ", VRACRITVEND = " +
                it.surcharge + " WHERE NRSEQUITVEND = '00" + std::to_string(i + 1) + "'");
    }
    expect_same_rows(sqlite->db().query(sql_adqVendaNFCe, kSale), postgresql->db().query(sql_adqVendaNFCe, kSale),
                     sale.note);
    expect_same_rows(sqlite->db().query(sql_adqRecCancNFCe, kSaleNoStore),
                     postgresql->db().query(sql_adqRecCancNFCe, kSaleNoStore), sale.note);
    const std::string on_sqlite = document(sqlite->db()), on_postgresql = document(postgresql->db());
    EXPECT_EQ(on_sqlite, on_postgresql) << sale.note;
    // Negative quantities are refused by the build (the same refusal on both); the others build.
    if (!std::string(sale.note).starts_with("negative")) {
      EXPECT_NE(on_sqlite.find("<det nItem=\"4\">"), std::string::npos) << sale.note << ": " << on_sqlite.substr(0, 300);
    }
  }
}

}  // namespace
}  // namespace kor
