// The Facele and Febos exchanges end to end against the gateway sandbox as both providers,
// on each database: boletas, a credit note, the PDF stored and written, and the providers'
// refusals and faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "chile/chile_part.h"
#include "hostlib/digest.h"
#include "hostlib/messages.h"
#include "hostlib/settings.h"
#include "hostlib/text.h"
#include "package/funcoes_nfce.h"
#include "support/sandbox_process.h"
#include "support/test_database.h"

namespace kor {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> textos;
void capture(void*, const char* texto, const char*, const char*, const char*, int, const char*, const char*) {
  textos.push_back(texto);
}

class ProviderFlow : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { sandbox_ = new test::SandboxProcess; }
  static void TearDownTestSuite() {
    delete sandbox_;
    sandbox_ = nullptr;
  }
  void SetUp() override {
    set_base_dir(base.path());
    set_connection_string(db.connection_string());
    set_message_handler(capture, nullptr, nullptr);
    set_dte_print_command("");
    sandbox_->clear_fault();
    sandbox_->set_dte_decision("provider=facele&clear=1");
    sandbox_->set_dte_decision("provider=facele&funcao=obtieneDTE&clear=1");
    sandbox_->set_dte_decision("provider=febos&clear=1");
    module = std::make_unique<TrdmFuncoesNFCe>();
    textos.clear();
  }
  void TearDown() override {
    module.reset();
    set_message_handler(nullptr, nullptr, nullptr);
    set_connection_string("");
    set_base_dir({});
  }
  static std::string url(const char* provider) {
    return "http://127.0.0.1:" + std::to_string(sandbox_->port()) + "/" + provider;
  }
  Rowset sale(const char* filial) {
    const std::string sql = std::string("SELECT IDSTATUSNFCE, DSOBSSTATUSNFCE, NRNOTAFISCALCE, CDSERIENFCE, "
                                        "NRACESSONFCE, NRLANCTONFCE, NRFOLIODTECRED, DSARQXMLNFCE FROM VENDA "
                                        "WHERE CDFILIAL = '") + filial + "' AND NRSEQVENDA = '0000000001'";
    const Query q{"test query", {.all = sql.c_str()}};
    return db.db().query(q);
  }
  bool facele(const std::string& tipo = "39") {
    return module->chile.conectaWebServiceFacele("CL01", "001", "0000000001", url("facele"), tipo);
  }
  bool febos() { return module->chile.conectaWebServiceFebos("CL02", "001", "0000000001", url("febos"), "39"); }
  // The completed document the sandbox kept for the folio, or "" when none.
  std::string kept(const std::string& tipo, const std::string& folio) {
    std::ifstream in(sandbox_->state_dir() / "dte" / ("76123456-0_" + tipo + "_" + folio + ".xml"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static test::SandboxProcess* sandbox_;
  test::TestDatabase db{GetParam()};
  test::TempDir base;
  std::unique_ptr<TrdmFuncoesNFCe> module;
};
test::SandboxProcess* ProviderFlow::sandbox_ = nullptr;

TEST_P(ProviderFlow, FaceleBoletaThenItsCreditNote) {
  ASSERT_TRUE(facele()) << sandbox_->log();
  Rowset r = sale("CL01");
  EXPECT_EQ(r.text("IDSTATUSNFCE"), "A");
  ASSERT_EQ(r.text("NRNOTAFISCALCE").size(), 9u);
  const std::string folio = std::to_string(std::stoll(r.text("NRNOTAFISCALCE")));
  EXPECT_EQ(r.text("CDSERIENFCE"), "039");
  EXPECT_EQ(r.text("NRACESSONFCE"), "NO TIENE");
  EXPECT_EQ(decodeBase64(r.text("DSARQXMLNFCE")).rfind("%PDF-", 0), 0u);
  const fs::path pdf = module->chile.FArquivoPdfDTE;
  EXPECT_EQ(pdf.parent_path().parent_path(), base.path() / "Dados" / "DTE_PDF");
  EXPECT_EQ(pdf.filename(), "39-" + folio + ".pdf");
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_EQ(fs::file_size(pdf), decodeBase64(r.text("DSARQXMLNFCE")).size());
  // The provider completed and kept the document under its folio (schema-checked there).
  EXPECT_NE(kept("39", folio).find("<MntTotal>14171</MntTotal>"), std::string::npos);

  ASSERT_TRUE(facele("61")) << sandbox_->log();
  // The credit note's PDF beside the boleta's, which stays (each type has its own folio series).
  EXPECT_EQ(fs::path(module->chile.FArquivoPdfDTE).parent_path(), pdf.parent_path());
  EXPECT_NE(module->chile.FArquivoPdfDTE, pdf.string());
  EXPECT_TRUE(fs::exists(pdf));
  r = sale("CL01");
  EXPECT_EQ(r.text("NRFOLIODTECRED").size(), 9u);
  EXPECT_EQ(r.text("IDSTATUSNFCE"), "A");
  EXPECT_EQ(r.text("NRNOTAFISCALCE"), Ajusta(folio, 9));  // the boleta's folio stays
  const std::string nota = kept("61", std::to_string(std::stoll(r.text("NRFOLIODTECRED"))));
  EXPECT_NE(nota.find("<FolioRef>" + Ajusta(folio, 9) + "</FolioRef>"), std::string::npos) << nota.substr(0, 400);
}

TEST_P(ProviderFlow, FaceleExemptSaleIsType41AndAPdfAfterAPrefix) {
  db.db().execute(Query{"t", {.all = "DELETE FROM ITVENDAIMPOS WHERE CDFILIAL = 'CL01' AND NRSEQUITVEND <> '003'"}});
  sandbox_->set_dte_decision("provider=facele&funcao=obtieneDTE&prefixo=Procesando&count=1");
  ASSERT_TRUE(facele()) << sandbox_->log();
  Rowset r = sale("CL01");
  EXPECT_EQ(r.text("CDSERIENFCE"), "041");
  EXPECT_FALSE(r.text("DSARQXMLNFCE").empty());
}

TEST_P(ProviderFlow, FaceleRefusalsAndFaults) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool result;
    bool issued, pdf;
  };
  const Case cases[] = {
      {"no PDF", [] { sandbox_->set_dte_decision("provider=facele&funcao=obtieneDTE&codigo=2&count=1"); }, true, true,
       false},
      {"rejected", [] { sandbox_->set_dte_decision("provider=facele&codigo=3&mensagem=Sin+folios&count=1"); }, false,
       false, false},
      {"HTTP 500", [] { sandbox_->set_fault("http500", 1); }, false, false, false},
      {"not XML", [] { sandbox_->set_fault("notxml", 1); }, false, false, false},
      {"truncated", [] { sandbox_->set_fault("truncated", 1); }, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.db().execute(Query{"t", {.all = "UPDATE VENDA SET IDSTATUSNFCE = NULL, NRNOTAFISCALCE = NULL, "
                                       "DSARQXMLNFCE = NULL WHERE CDFILIAL = 'CL01'"}});
    c.arrange();
    EXPECT_EQ(facele(), c.result);
    Rowset r = sale("CL01");
    EXPECT_EQ(r.text("IDSTATUSNFCE"), c.issued ? "A" : "");
    EXPECT_EQ(r.is_null("DSARQXMLNFCE"), !c.pdf);
    sandbox_->clear_fault();
  }
}

TEST_P(ProviderFlow, FebosBoletaAndRefusals) {
  ASSERT_TRUE(febos()) << sandbox_->log();
  Rowset r = sale("CL02");
  EXPECT_EQ(r.text("IDSTATUSNFCE"), "A");
  EXPECT_EQ(r.text("NRNOTAFISCALCE").size(), 9u);
  EXPECT_EQ(r.text("CDSERIENFCE"), "39");
  EXPECT_TRUE(std::regex_match(r.text("NRACESSONFCE"), std::regex("[0-9a-fA-F]{32}"))) << r.text("NRACESSONFCE");
  EXPECT_EQ(r.text("DSOBSSTATUSNFCE"), "10 - Documento emitido correctamente");

  sandbox_->set_dte_decision("provider=febos&codigo=99&mensagem=Error&detalhe=X&count=1");
  EXPECT_FALSE(febos());
  r = sale("CL02");
  EXPECT_EQ(r.text("IDSTATUSNFCE"), "R");
  EXPECT_EQ(r.text("DSOBSSTATUSNFCE"), "99 - Error (X)");
  EXPECT_EQ(r.text("NRNOTAFISCALCE"), "");

  sandbox_->set_dte_decision("provider=febos&resposta=Servicio+no+disponible&count=1");
  EXPECT_FALSE(febos());
  EXPECT_EQ(sale("CL02").text("DSOBSSTATUSNFCE"), " -  (Servicio no disponible)");

  db.db().execute(Query{"t", {.all = "UPDATE VENDA SET IDSTATUSNFCE = NULL WHERE CDFILIAL = 'CL02'"}});
  sandbox_->set_fault("http500", 1);
  EXPECT_FALSE(febos());
  EXPECT_TRUE(sale("CL02").is_null("IDSTATUSNFCE"));
}

INSTANTIATE_TEST_SUITE_P(Databases, ProviderFlow, ::testing::ValuesIn(test::database_backends()));

}  // namespace
}  // namespace kor
