// The NFC-e part's queries and commands on each database (SQLite always, PostgreSQL when
// configured): the sale's parameters with their mappings and the branch's state, the item's
// product, and the VENDA updates by sale key and by access key.
#include <gtest/gtest.h>

#include "nfce/nfce_part.h"
#include "support/test_database.h"

namespace kor {
namespace {

// The demo sale's access key, as seeded.
const char* const kKey = "35261234587219000150650010000000011472819355";
// Binds the demo sale's composite key: branch, register and sequence.
const Params kSale{{"P_CDFILIAL", std::string("0001")},
                   {"P_CDCAIXA", std::string("001")},
                   {"P_NRSEQVENDA", std::string("0000000001")}};

// gtest builds a new fixture per test, so each test runs on its own TestDatabase of the
// parameter's backend.
class NFCeQueries : public ::testing::TestWithParam<std::string> {
 protected:
  void exec(const std::string& sql) {
    const Query q{"test statement", {.all = sql.c_str()}};
    db.db().execute(q);
  }
  // The single-row query the NFC-e flow reads first, bound to the demo sale.
  Rowset online() { return db.db().query(sql_adqNFCeOnline, kSale); }
  Rowset venda(const char* columns) {
    const std::string sql = std::string("SELECT ") + columns +
                            " FROM VENDA WHERE CDFILIAL = '0001' AND CDCAIXA = '001' AND NRSEQVENDA = '0000000001'";
    const Query q{"test query", {.all = sql.c_str()}};
    return db.db().query(q);
  }
  test::TestDatabase db{GetParam()};
};

TEST_P(NFCeQueries, SaleParametersOfTheDemoSale) {
  Rowset r = online();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.text("NRACESSONFCE"), kKey);
  // The invoice number comes back zero-padded to nine digits.
  EXPECT_EQ(r.text("NRNOTAFISCALCE"), "000000001");
  EXPECT_EQ(r.text("NRLANCTONFCE"), "1047281935");
  EXPECT_EQ(r.text("CDLOJA"), "001");
  EXPECT_EQ(r.text("IDTPAMBNFCE"), "2");
  EXPECT_EQ(r.text("SGESTADO"), "SP");  // from the branch's address of type 'C'
  EXPECT_EQ(r.text("CDESTADOIBGE"), "35");
  EXPECT_EQ(r.text("HRDIFUTCFUSO"), "-03:00");
  EXPECT_EQ(r.text("CDURLWSNFC"), "http://127.0.0.1:18094/kor-gateway");
  EXPECT_EQ(r.text("WSAUTORIZACAONFC"), "https://homologacao.nfce.fazenda.sp.gov.br/ws/NFeAutorizacao4.asmx");
  EXPECT_EQ(r.text("IDEMITNFCECONTI"), "N");
  EXPECT_EQ(r.text("IDORIGEMVENDA"), "BAL");
  EXPECT_EQ(r.datetime("DTEMISSAONFCE")->iso(), "2026-12-10T12:34:56");
}

TEST_P(NFCeQueries, OldVersionsAreReportedAsTheCurrentOnesAndTheOriginKeepsThreeCharacters) {
  // Outdated settings: XML 3.10 and QR version 100.
  exec("UPDATE PARAVEND SET CDVERSAOXMLNFCE = '3.10', CDVERSAOQRCNFCE = '100'");
  exec("UPDATE VENDA SET IDORIGEMVENDA = 'DLVXYZ'");
  Rowset r = online();
  ASSERT_EQ(r.size(), 1u);
  // Old versions are reported as XML 4.00 and QR 2, and "DLVXYZ" is cut to "DLV". A current QR
  // version such as 3 passes through unchanged.
  EXPECT_EQ(r.text("CDVERSAOXMLNFCE"), "4.00");
  EXPECT_EQ(r.text("CDVERSAOQRCNFCE"), "2");
  EXPECT_EQ(r.text("IDORIGEMVENDA"), "DLV");
  exec("UPDATE PARAVEND SET CDVERSAOXMLNFCE = '4.00', CDVERSAOQRCNFCE = '3'");
  r = online();
  EXPECT_EQ(r.text("CDVERSAOQRCNFCE"), "3");
}

TEST_P(NFCeQueries, BranchIssuingFromItsStateRegistrationTakesThatState) {
  // The state registration and a web service are moved to MS, yet the query still answers SP until
  // the branch is switched to issue from its registration.
  exec("UPDATE INSCRESTAD SET SGESTADO = 'MS'");
  exec("INSERT INTO WEBSERVICE (IDSERVICO, IDAMBIENTE, SGESTADO, WSAUTORIZACAONFC) "
       "VALUES ('NFC', '2', 'MS', 'https://ms.example/autorizacao')");
  EXPECT_EQ(online().text("SGESTADO"), "SP");  // the address row still decides
  exec("UPDATE FILIAL SET IDENDEMISFIL = 'I'");
  Rowset r = online();
  ASSERT_EQ(r.size(), 1u);
  // With IDENDEMISFIL 'I', the state, its IBGE code 50 and the authorization address all follow
  // the registration's state.
  EXPECT_EQ(r.text("SGESTADO"), "MS");
  EXPECT_EQ(r.text("CDESTADOIBGE"), "50");
  EXPECT_EQ(r.text("WSAUTORIZACAONFC"), "https://ms.example/autorizacao");
  // No address of the branch's type: the state registration's state too.
  exec("UPDATE FILIAL SET IDENDEMISFIL = 'E'");
  EXPECT_EQ(online().text("SGESTADO"), "MS");
}

TEST_P(NFCeQueries, ProductOfAnItemByAccessKeyAndItemNumber) {
  // The item number matches as text: "002" finds the item and "2" finds nothing, so no numeric
  // conversion happens.
  Rowset r = db.db().query(sql_qryProdVenda, {{"P_NRACESSONFCE", std::string(kKey)},
                                              {"P_NRSEQUITVEND", std::string("002")}});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.text("CDARVPROD"), "1002");
  EXPECT_FALSE(r.text("NMPRODUTO").empty());
  EXPECT_TRUE(db.db().query(sql_qryProdVenda, {{"P_NRACESSONFCE", std::string(kKey)},
                                               {"P_NRSEQUITVEND", std::string("2")}}).empty());
}

TEST_P(NFCeQueries, UpdatesReachTheSaleByItsKeyAndByItsAccessKey) {
  const std::string newKey = "35261234587219000150650010000000019472819351";
  Params chave = kSale;
  chave.emplace_back("P_NRACESSONFCE", newKey);
  chave.emplace_back("P_NRLANCTONFCE", std::string("1347281935"));
  // Rewrites the access key and entry number by sale key; exactly one row must change.
  EXPECT_EQ(db.db().execute(sql_acmUpdChaveNFCe, chave), 1);

  Params status{{"P_IDSTATUSNFCE", std::string("R")},
                {"P_DSOBSSTATUSNFCE", std::string("999 - Rejeicao")},
                {"P_NRRECIBONFCE", std::string()},
                {"P_DTENVIONFCE", DateTime{2026, 12, 10}},
                {"P_CDOPERENVIONFCE", std::string()},
                {"P_IDMODOPERACNFCE", std::string("1")},
                {"P_NRPROTOCOLONFCE", std::string("CONTIGENCIA")},
                {"P_DTHRPROTOCONFCE", DateTime{2026, 12, 10, 12, 35, 1}},
                {"P_IDCONSUINDEVIDO", std::string("N")},
                {"P_DSDEZENASNOTA", std::string()},
                {"P_NRACESSONFCE", std::string(kKey)}};
  // The status update finds its row by access key only, so after the key change above it must
  // match the new key.
  EXPECT_EQ(db.db().execute(sql_acmUpdNFCeOnline, status), 0);  // the old key names no row now
  // P_NRACESSONFCE was added last, so back() is the key parameter.
  status.back().second = newKey;
  EXPECT_EQ(db.db().execute(sql_acmUpdNFCeOnline, status), 1);

  Params xml = kSale;
  const std::string big(70000, 'x');  // a document larger than any VARCHAR
  xml.insert(xml.end(), {{"P_DSQRCODENFCE", std::string("https://qr.example/?p=1")},
                         {"P_IDXMLVALIDNFCE", std::string("S")},
                         {"P_DSARQXMLNFCE", big},
                         {"P_IDMODOPERACNFCE", std::string("1")},
                         {"P_CDVERSXMLNFCVND", std::string("4.00")},
                         {"P_IDIMPVENDA", std::string("A")}});
  // Keyed by the sale key again. The 70000-character document checks that the column holds more
  // than a VARCHAR-sized value on each backend.
  EXPECT_EQ(db.db().execute(sql_acmUpdXmlNFCe, xml), 1);

  // Reading the row back confirms that each of the three commands wrote its columns to the same
  // sale.
  Rowset r = venda("NRACESSONFCE, NRLANCTONFCE, IDSTATUSNFCE, NRPROTOCOLONFCE, DTHRPROTOCONFCE, DSARQXMLNFCE, "
                   "DSQRCODENFCE, IDIMPVENDA");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.text("NRACESSONFCE"), newKey);
  EXPECT_EQ(r.text("NRLANCTONFCE"), "1347281935");
  EXPECT_EQ(r.text("IDSTATUSNFCE"), "R");
  EXPECT_EQ(r.text("NRPROTOCOLONFCE"), "CONTIGENCIA");
  EXPECT_EQ(r.datetime("DTHRPROTOCONFCE")->iso(), "2026-12-10T12:35:01");
  EXPECT_EQ(r.text("DSARQXMLNFCE"), big);
  EXPECT_EQ(r.text("DSQRCODENFCE"), "https://qr.example/?p=1");
  EXPECT_EQ(r.text("IDIMPVENDA"), "A");
}

// One suite per configured backend, named by the backend parameter.
INSTANTIATE_TEST_SUITE_P(Databases, NFCeQueries, ::testing::ValuesIn(test::database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor
