// The Paraguayan module methods through the C entry points, on each database: numbering, the
// security code, the CDC, and the rDE of the demo sale with its payments from the database.
#include <gtest/gtest.h>

#include <string>

#include "hostlib/settings.h"
#include "include/kor94000.h"
#include "package/modules.h"
#include "support/sifen_completion.h"
#include "support/test_database.h"
#include "support/xml_read.h"
#include "support/xml_schema.h"

namespace kor {
namespace {

using test::xml_values;

// A malloc'd result of the package, freed as a host frees it.
struct Out {
  // Owns a string returned by the package and frees it through FreeMemAndNil on destruction; str
  // prints a null result as "<null>", so a failed comparison stays readable.
  char* p = nullptr;
  ~Out() { FreeMemAndNil(reinterpret_cast<void**>(&p), 0); }
  std::string str() const { return p ? p : "<null>"; }
};

// Each test resets the package, points it at a fresh database of the parameter backend, and turns
// outlet 0001 into a Paraguayan issuer with a timbrado number and date and a RUC with check digit.
class SignatureExports : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Destroying first drops any module state left by an earlier test before the new connection
    // string is set.
    destroy_rdmFuncoesNFCe();
    set_connection_string(db.connection_string());
    // The Brazilian demo sale as a Paraguayan one; the Paraguayan outlet stays as it is.
    exec("UPDATE PARAVEND SET NRTIMBRESIGNA = '12560693', DTTIMBRESIGNA = '2026-01-15 00:00:00' "
         "WHERE CDFILIAL = '0001'");
    exec("UPDATE FILIAL SET CDINSCESTA = '80069563-1' WHERE CDFILIAL = '0001'");
  }
  void TearDown() override {
    destroy_rdmFuncoesNFCe();
    set_connection_string("");
  }
  void exec(const std::string& sql) {
    const Query q{"test statement", {.all = sql.c_str()}};
    db.db().execute(q);
  }
  // Built from the backend name before SetUp runs.
  test::TestDatabase db{GetParam()};
};

TEST_P(SignatureExports, NumbersFollowTheBranchSeriesAndEnvironment) {
  // Calls with the same branch, series and environment advance one counter; environment 1 and a
  // new series each count on their own.
  const char* cases[][4] = {{"0001", "001", "2", "2"},  // the demo's counter stands at 1
                            {"0001", "001", "2", "3"},
                            {"0001", "001", "1", "1"},
                            {"0001", "AB1", "2", "1"}};  // a new series starts its counter
  for (const auto& c : cases) {
    // The last error is printed so that a wrong or null number shows its cause.
    Out n{TrdmFuncoesNFCe_getNrNotaSignature(c[0], c[1], c[2])};
    EXPECT_EQ(n.str(), c[3]) << c[1] << " " << c[2] << " " << kor94000_last_error();
  }
}

TEST_P(SignatureExports, DemoSaleBecomesAnRdeWithItsPayments) {
  Out rde, cdc;
  ASSERT_TRUE(TrdmFuncoesNFCe_gerarXMLSignature("0001", "001", "0000000001", "001", "42", "123456789", "1",
                                                "2026-12-13T10:20:30", &rde.p, &cdc.p))
      << kor94000_last_error();
  // Computed separately from the same fields, with number 42 padded to 0000042; the CDC returned
  // with the rDE must equal it.
  Out expected{TrdmFuncoesNFCe_gerarChaveAcessoSignature("1", "80069563", "1", "001", "001", "0000042", "2", "1",
                                                         "123456789", "2026-12-13T10:20:30")};
  EXPECT_EQ(cdc.str(), expected.str());
  // "01", then RUC 80069563, check digit 1, "001", "001", number 0000042 and "2": 2+8+1+3+3+7+1 =
  // 25 characters.
  EXPECT_EQ(cdc.str().substr(0, 25), "0180069563100100100000422");
  const std::string x = rde.str();
  using V = std::vector<std::string>;
  EXPECT_EQ(xml_values(x, "gCamItem/dCodInt"), (V{"1001", "1002", "1003"}));
  EXPECT_EQ(xml_values(x, "gCamItem/dDesProSer"), (V{"Coxinha de frango", "Refrigerante lata 350 ml", "Pao de queijo"}));
  EXPECT_EQ(xml_values(x, "gValorRestaItem/dTotOpeItem"), (V{"15.0000", "6.0000", "20.0000"}));
  // 18 %: 15 / 1.18 = 12.7118...; 0.18 x 12.71 = 2.2878; 20 / 1.18 = 16.9491...; 0.18 x 16.95 = 3.051.
  EXPECT_EQ(xml_values(x, "gCamIVA/dBasGravIVA"), (V{"12.7100", "0.0000", "16.9500"}));
  // Tax is taken from the rounded base: 0.18 × 12.71 = 2.2878, shown as 2.29.
  EXPECT_EQ(xml_values(x, "gCamIVA/dLiqIVAItem"), (V{"2.2900", "0.0000", "3.0500"}));
  // Cash and a credit card; the change (S) is left out.
  EXPECT_EQ(xml_values(x, "gPaConEIni/iTiPago"), (V{"1", "3"}));
  // The two payments add up to 46, above the total of 41.
  EXPECT_EQ(xml_values(x, "gPaConEIni/dMonTiPag"), (V{"25.0000", "21.0000"}));
  EXPECT_EQ(xml_values(x, "gTotSub/dSubExe"), V{"6.0000"});
  EXPECT_EQ(xml_values(x, "gTotSub/dTotGralOpe"), V{"41.0000"});  // 18 % counts here only
  EXPECT_EQ(xml_values(x, "gTotSub/dTotIVA"), V{"0.0000"});
  EXPECT_EQ(xml_values(x, "gEmis/dRucEm"), V{"80069563"});
  // FXmlNFCe returns the last rDE generated, which is the same text.
  Out last{TrdmFuncoesNFCe_FXmlNFCe()};
  EXPECT_EQ(last.str(), x);
  // The unsigned rDE gets a placeholder signature so that it can be checked against the schema.
  if (test::schema_available(test::kSifenSchema)) {
    EXPECT_EQ(test::schema_errors(test::with_placeholder_signature(x), test::kSifenSchema), "");
  }
}

// Outlet 0301's counter has not been used, so its first number is 1 and the CDC carries 0000001.
TEST_P(SignatureExports, ParaguayanDemoOutletsSaleIsValid) {
  Out numero{TrdmFuncoesNFCe_getNrNotaSignature("0301", "001", "2")};
  ASSERT_EQ(numero.str(), "1");
  Out rde, cdc;
  ASSERT_TRUE(TrdmFuncoesNFCe_gerarXMLSignature("0301", "001", "0000000001", "001", numero.p, "123456789", "1",
                                                "2026-12-13T10:20:30", &rde.p, &cdc.p))
      << kor94000_last_error();
  EXPECT_EQ(cdc.str().substr(0, 25), "0180069563100100100000012");
  const std::string x = rde.str();
  using V = std::vector<std::string>;
  // 85,000 at 10 %: 77,272.7272... and 7,727.273; 15,000 at 5 %: 14,285.714... and 714.2855.
  EXPECT_EQ(xml_values(x, "gCamIVA/dBasGravIVA"), (V{"77272.7300", "14285.7100", "0.0000"}));
  EXPECT_EQ(xml_values(x, "gCamIVA/dLiqIVAItem"), (V{"7727.2700", "714.2900", "0.0000"}));
  // 85,000 + 15,000 are taxed; the other 30,000 of the 130,000 has a zero base. The tax adds up as
  // 7,727.27 + 714.29 = 8,441.56.
  EXPECT_EQ(xml_values(x, "gTotSub/dTotGralOpe"), V{"130000.0000"});
  EXPECT_EQ(xml_values(x, "gTotSub/dTotIVA"), V{"8441.5600"});
  EXPECT_EQ(xml_values(x, "gPaConEIni/dMonTiPag"), (V{"100000.0000", "40000.0000"}));
  EXPECT_EQ(xml_values(x, "gEmis/dNomEmi"), V{"Parrilla Asuncena & Bar S.A."});
  if (test::schema_available(test::kSifenSchema)) {
    EXPECT_EQ(test::schema_errors(test::with_placeholder_signature(x), test::kSifenSchema), "");
  }
}

// A failing call must leave both out pointers as the host passed them and name the cause in
// kor94000_last_error.
TEST_P(SignatureExports, FailuresLeaveTheOutStringsAndName) {
  struct Case {
    const char *sale, *numero, *emissao, *message;
  };
  // The cases are an unknown sale, a comma in the number, and a date that is not in ISO form.
  const Case cases[] = {{"0000000099", "42", "2026-12-13T10:20:30", "no lines"},
                        {"0000000001", "4,2", "2026-12-13T10:20:30", "'4,2' is not a valid integer"},
                        {"0000000001", "42", "13/12/2026", "13/12/2026"}};
  for (const auto& c : cases) {
    char untouched[] = "left by the host";
    char* rde = untouched;
    char* cdc = untouched;
    EXPECT_FALSE(TrdmFuncoesNFCe_gerarXMLSignature("0001", "001", c.sale, "001", c.numero, "123456789", "1", c.emissao,
                                                   &rde, &cdc));
    EXPECT_EQ(rde, untouched);
    EXPECT_EQ(cdc, untouched);
    EXPECT_NE(std::string(kor94000_last_error()).find(c.message), std::string::npos) << kor94000_last_error();
  }
  // A letter among the RUC digits is refused; a null cdc pointer is accepted in this call.
  exec("UPDATE FILIAL SET CDINSCESTA = '8006956A-1' WHERE CDFILIAL = '0001'");
  char* rde = nullptr;
  EXPECT_FALSE(TrdmFuncoesNFCe_gerarXMLSignature("0001", "001", "0000000001", "001", "42", "123456789", "1",
                                                 "2026-12-13T10:20:30", &rde, nullptr));
  EXPECT_NE(std::string(kor94000_last_error()).find("RUC '8006956A-1' is not digits"), std::string::npos)
      << kor94000_last_error();
}

// These calls need no database: the security code for 42 has nine characters, and input that is
// not a number gives null.
TEST(SignatureStateless, CodeAndCdcRefuseWhatIsNotANumber) {
  Out code{TrdmFuncoesNFCe_getNrLancSignature("42")};
  EXPECT_EQ(code.str().size(), 9u);
  EXPECT_EQ(TrdmFuncoesNFCe_getNrLancSignature("x"), nullptr);
  EXPECT_EQ(TrdmFuncoesNFCe_gerarChaveAcessoSignature("1", "80069563", "1", "001", "002", "0000042", "2", "1",
                                                      "123456789", "not a date"),
            nullptr);
  EXPECT_EQ(TrdmFuncoesNFCe_gerarChaveAcessoSignature("1", "80069563", "1", "001", "002", "42a", "2", "1",
                                                      "123456789", "2026-12-13T10:20:30"),
            nullptr);
  // The last error names the field and the value it refused.
  EXPECT_NE(std::string(kor94000_last_error()).find("document number '42a'"), std::string::npos);
}

// Each instance is named after its backend string.
INSTANTIATE_TEST_SUITE_P(Databases, SignatureExports, ::testing::ValuesIn(test::database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor
