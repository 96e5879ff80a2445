// The Reduction Z: number formats, the document from a small fixture day (against a reviewed
// golden file), and gerarXmlReducao on each database through the sandbox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "include/kor94000.h"
#include "pafecf/fisco_service.h"
#include "pafecf/reducao_z_document.h"
#include "pafecf/report_numbers.h"
#include "report_fixture.h"

namespace kor::test {
namespace {

namespace fs = std::filesystem;

// Each row runs one value through four formatters: two decimals with a comma, three decimals, the
// form that drops a lone zero integer part, and a count of hundredths zero-filled to 14. For
// example, 1234.5 becomes 123450 hundredths, which is filled to 00000000123450.
TEST(ReportNumbers, FormatsOfTheReports) {
  struct Case {
    double v;
    const char *decimal, *decimal3, *sem_zero, *hundredths14;
  };
  const Case cases[] = {
      {1234.5, "1234,50", "1234,500", "1234,50", "00000000123450"},
      {0, "0,00", "0,000", ",00", "00000000000000"},
      {0.5, "0,50", "0,500", ",50", "00000000000050"},
      // The zeros go before the sign, as the host's Ajusta fills any text; the report writes
      // only absolute values in hundredths.
      {-0.5, "-0,50", "-0,500", "-,50", "0000000000-050"},
      {-2, "-2,00", "-2,000", "-2,00", "0000000000-200"},
      {0.7 * 3, "2,10", "2,100", "2,10", "00000000000210"},
      {2.675, "2,68", "2,675", "2,68", "00000000000268"},
      {1e12, "1000000000000,00", "1000000000000,000", "1000000000000,00", "100000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.decimal, decimal_relatorio(c.v)) << c.v;
    EXPECT_EQ(c.decimal3, decimal3_relatorio(c.v)) << c.v;
    EXPECT_EQ(c.sem_zero, decimal_sem_zero(c.v)) << c.v;
    EXPECT_EQ(c.hundredths14, centesimos(c.v, 14)) << c.v;
  }
  // RetiraVirgula drops the commas and keeps the points. A text with no comma is read as whole
  // units and gains two zeros, so "17" becomes "1700".
  EXPECT_EQ("12345", RetiraVirgula("123,45"));
  EXPECT_EQ("1234.5", RetiraVirgula("12,34.5"));
  EXPECT_EQ("1700", RetiraVirgula("17"));
  // FormataCNPJ keeps only the digits and drops both the points and the dash.
  EXPECT_EQ("147283560117", FormataCNPJ("147.283.560-117"));
}

// A one-row company whose state registration still carries its points, so the document has to
// strip them.
Rowset empresa() { return Rowset::table({"CDINSCESTAEMPR"}, {{"147.283.560.117"}}); }
// One Reduction Z row. Its negative gross sale and eight-digit grand total test the sign and the
// width of the fixed-width fields.
Rowset reducao() {
  return Rowset::table({"NRSERIEREDZ", "DTREDUCAOZ", "DTEMISREDZ", "NRREDREDZ", "NRULTCFREDZ", "NRREINIREDZ",
                        "VRVENBRUREDZ", "VRGTREDZ"},
                       {{"BE091910100011234567", "2024-01-31 00:00:00", "2024-01-31 23:59:07", "7", "0000123456", "2",
                         "-1234.5", "98765432.1"}});
}
Rowset produtos_a() {
  // Three rows of 0001 (completed with discount and surcharge, a cancelled sale, a cancelled
  // item), then one of 0002, then one with no code.
  return Rowset::table(
      {"CDARVPROD", "NMPRODUTO", "CDCLASFISC", "CDCEST", "CDBARPRODUTO", "QTDE", "SGUNIDADE", "QTDECONC", "QTDECANC",
       "QTITCANC", "VRCONCLUIDO", "VRCANCELADO", "ITCANCELADO", "VRDESITVEND", "VRACRITVEND"},
      {{"0001", "Coxinha & cia", "21069090", "", "7891234567895", "3", "UN", "3", "0", "0", "0.7", "0", "0", "0.10",
        "0.05"},
       {"0001", "Coxinha & cia", "21069090", "", "7891234567895", "1", "UN", "0", "1", "0", "0", "7.5", "0", "0", "0"},
       {"0001", "Coxinha & cia", "21069090", "", "7891234567895", "0.333", "UN", "0", "0", "0.333", "0", "0", "59.9",
        "0", "0"},
       {"0002", "Pão de queijo", "", "03.011.00", "", "0.35", "KG", "0.35", "0", "0", "59.9", "0", "0", "0.96", "0"},
       {"", "Sem código", nullptr, nullptr, nullptr, "1", "UN", "1", "0", "0", "2", "0", "0", "0", "0"}});
}

// Runs montar_reducao_z with the fixed company and reduction rows. The callback gets each
// totalizer row and returns that totalizer's products. The document comes back as UTF-8 text, so
// the tests compare plain strings.
std::string build(Rowset totalizadores, const std::function<Rowset(const Rowset&)>& produtos) {
  pugi::xml_document doc;
  Rowset e = empresa(), r = reducao();
  montar_reducao_z(doc, e, r, totalizadores, produtos);
  return texto_utf8(doc);
}

TEST(ReducaoZDocument, FixtureDayMatchesTheReviewedDocument) {
  Rowset totalizadores = Rowset::table({"CDIMPOSTO", "VRPEALPRODIT", "IDTPIMPOSFIS", "CDORDALIQIMPR", "TOTAL"},
                                       {{"00", "17", "T", "01", "100.5"},
                                        {"00", "7", "T", "02", "-3.2"},
                                        {"99", "0", "F", "F1", "6"},
                                        {"40", "0", "I", "I1", "0"}});
  const std::string xml = build(totalizadores, [](const Rowset& t) {
    return t.text("CDORDALIQIMPR") == "01" ? produtos_a() : Rowset();
  });
  const fs::path golden = fs::path(KOR_SOURCE_DIR) / "tests/pafecf/golden/reducao_z.xml";
  // With KOR_UPDATE_GOLDEN set, the current output is written over the golden before the
  // comparison, so the comparison passes and only the diff of the file shows the change.
  if (std::getenv("KOR_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << xml;
  // read_file yields "" for a missing golden, so a missing file fails the comparison instead of
  // throwing.
  EXPECT_EQ(read_file(golden), xml);
}

TEST(ReducaoZDocument, DayWithoutTaxedSalesHasTheDefaultTotalizer) {
  // With no totalizer rows at all, the document still holds one default taxed totalizer, 01T1700,
  // with 0,00 and an empty product list.
  const std::string xml = build(Rowset(), [](const Rowset&) { return Rowset(); });
  EXPECT_NE(std::string::npos, xml.find("<TotalizadoresParciais><TotalizadorParcial><Nome>01T1700</Nome>"
                                        "<Valor>0,00</Valor><ProdutosServicos/></TotalizadorParcial>"
                                        "</TotalizadoresParciais>"))
      << xml;
}

TEST(ReducaoZDocument, TotalizerNames) {
  struct Case {
    const char *rate, *type, *slot, *name;
  };
  const Case cases[] = {{"17", "T", "01", "01T1700"}, {"7", "T", "01", "01T0700"}, {"18.5", "T", "03", "03T1850"},
                        {"0", "F", "01", "F1"},       {"0", "I", "02", "I1"},      {"0", "N", "02", "N1"}};
  for (const auto& c : cases) {
    Rowset t = Rowset::table({"VRPEALPRODIT", "IDTPIMPOSFIS", "CDORDALIQIMPR"}, {{c.rate, c.type, c.slot}});
    EXPECT_EQ(c.name, nome_totalizador(t)) << c.rate << c.type;
  }
}

// Runs once for each database backend. The module, database and base folder come from ReportTest.
class ReducaoZ : public ReportTest {
 protected:
  // The demo register 002's day 2026-12-09.
  bool gerar() { return gerarXmlReducao("0001", "002", "2026-12-09T00:00:00"); }
  // Reads register 002's row by taking the first row of the result.
  Row row() {
    Rowset r = db.db().query({"sel", {.all = "SELECT IDENVIOXMLREDZ, DSRECIBOXMLREDZ, DSOBSRECXMLREDZ FROM REDUCAOZ "
                                             "WHERE CDCAIXA = '002'"}});
    return {r.text("IDENVIOXMLREDZ"), r.text("DSRECIBOXMLREDZ"), r.text("DSOBSRECXMLREDZ")};
  }
  // The path where the filed document is expected, named after the day as ddmmyyyy.
  fs::path file() { return base.path() / "Dados" / "XML_ReducaoZ" / "0001-002" / "Redução Z 09122026.xml"; }
  std::vector<std::string> dialogs;
};

// dialog is a plain function with an unused context pointer, so it reaches the test's vector
// through this global. FailurePaths points it at its vector and then sets it back to null.
std::vector<std::string>* dialog_sink = nullptr;
void dialog(void*, const char* texto) {
  if (dialog_sink) dialog_sink->push_back(texto);
}

TEST_P(ReducaoZ, DemoDayIsBuiltSignedTransmittedStoredAndFiled) {
  // gerar builds, signs and sends the demo day. "E" and a receipt starting with RZ are what the
  // shared sandbox leaves right after the send.
  ASSERT_TRUE(gerar());
  const Row r = row();
  EXPECT_EQ("E", r.status);
  EXPECT_TRUE(r.recibo.starts_with("RZ")) << r.recibo;
  const std::string xml = read_file(file());
  // "skip" is allowed because xmlsec1_problem returns it when no xmlsec1 was configured.
  const std::string problem = xmlsec1_problem(xml, report_sandbox());
  EXPECT_TRUE(problem.empty() || problem == "skip") << problem;
  for (const char* part :
       {"<CRZ>0042</CRZ><COO>000000102</COO><CRO>003</CRO><VendaBrutaDiaria>00000000004347</VendaBrutaDiaria>"
        "<GT>000000000012873456</GT>",
        "<TotalizadorParcial><Nome>01T1800</Nome><Valor>14,50</Valor><ProdutosServicos><Produto>"
        "<Descricao>Coxinha de frango</Descricao>",
        "<CodigoNCMSH>21069090</CodigoNCMSH><CodigoProprio>1001</CodigoProprio><Quantidade>3,00</Quantidade>"
        "<Unidade>UN</Unidade>"
        "<ValorDesconto>0,50</ValorDesconto><ValorAcrescimo>0,00</ValorAcrescimo>"
        "<ValorCancelamento>7,50</ValorCancelamento><ValorTotalLiquido>14,50</ValorTotalLiquido></Produto>",
        "<CodigoProprio>1003</CodigoProprio><Quantidade>0,25</Quantidade>",
        "<ValorCancelamento>14,97</ValorCancelamento><ValorTotalLiquido>0,00</ValorTotalLiquido>",
        "<TotalizadorParcial><Nome>F1</Nome><Valor>6,00</Valor>"})
    EXPECT_NE(std::string::npos, xml.find(part)) << part << "\n" << xml;

  // Queried later: accepted on the second query.
  int quantidade = 0;
  // The suite's sandbox is started with --report-wait-queries 1, so the first query is answered as
  // waiting and only the second one stores the acceptance.
  EXPECT_TRUE(VerificaEnvio("", "0001", "002", "reducaoz", &quantidade));
  EXPECT_TRUE(VerificaEnvio("", "0001", "002", "reducaoz", &quantidade));
  EXPECT_EQ(0, quantidade);
  EXPECT_EQ("S", row().status);
}

TEST_P(ReducaoZ, FailurePaths) {
  dialog_sink = &dialogs;
  // The second argument is the dialog handler. This replaces the capture handler that SetUp
  // installed, so the operator's texts arrive in `dialogs`.
  kor94000_set_message_handler(nullptr, dialog, nullptr);

  // No Reduction Z that day.
  EXPECT_FALSE(gerarXmlReducao("0001", "002", "2026-12-08T00:00:00"));
  ASSERT_EQ(1u, dialogs.size());
  EXPECT_EQ("Redução Z de 08/12/2026 do caixa 002 da filial 0001 não encontrada.", dialogs[0]);

  // A gateway that answers its error document instead of the signed report: nothing sent or stored.
  SandboxProcess strict({"--certificate", "OUTRO"});
  point_branch_at(strict.url());
  const long before = strict.request_count();
  EXPECT_FALSE(gerar());
  // Only the signing request reaches it, and the function stops there, so no status is stored and
  // no file is written.
  EXPECT_EQ(before + 1, strict.request_count());
  EXPECT_EQ("", row().status);
  EXPECT_FALSE(fs::exists(file()));

  // A signing answer that is not XML: the function stops, nothing is sent or stored.
  SandboxProcess broken({"--fault", "notxml"});
  point_branch_at(broken.url());
  EXPECT_FALSE(gerar());
  // The fresh process counts from zero, so 1 shows that only the signing request was made.
  EXPECT_EQ(1, broken.request_count());
  EXPECT_EQ("", row().status);
  EXPECT_FALSE(fs::exists(file()));

  // Refused by the authority (unsigned, say): sent again later.
  point_branch_at(report_sandbox().url());
  // The shared sandbox is told to refuse one report with this description. The call still
  // succeeds, stores "N" with the description as its observation, and keeps the file so the report
  // can be sent again.
  report_sandbox().set_report_decision("funcao=transmiteFisco&processamento=1&descricao=Assinatura invalida&count=1");
  EXPECT_TRUE(gerar());
  EXPECT_EQ((Row{"N", "", "Assinatura invalida"}.observacao), row().observacao);
  EXPECT_EQ("N", row().status);
  EXPECT_TRUE(fs::exists(file()));

  // Nobody listening: the unsigned report reaches no one; the status is stored empty.
  point_branch_at("http://127.0.0.1:1/kor-gateway");
  EXPECT_TRUE(gerar());
  EXPECT_EQ("", row().status);
  EXPECT_EQ("", row().recibo);
  EXPECT_EQ(std::string::npos, read_file(file()).find("<Signature"));
  dialog_sink = nullptr;
}

// One instance per backend name, with that name as the test suffix.
INSTANTIATE_TEST_SUITE_P(Databases, ReducaoZ, ::testing::ValuesIn(database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor::test
