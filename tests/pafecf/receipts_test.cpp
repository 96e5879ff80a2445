// Transmission of a report and the queries of its receipt, through the gateway sandbox as the
// authority, on each database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hostlib/text.h"
#include "include/kor94000.h"
#include "pafecf/report_messages.h"
#include "report_fixture.h"
#include "support/form_body.h"

namespace kor::test {
namespace {

namespace fs = std::filesystem;

// The accent, the plus sign and the escaped ampersand exercise the form encoding of P_XML.
const std::string kReport =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReducaoZ Versao=\"1.0\"><Mensagem><Estabelecimento>"
    "<Ie>147283560117</Ie></Estabelecimento><Ecf><NumeroFabricacao>Redução A+B &amp; C</NumeroFabricacao>"
    "</Ecf></Mensagem></ReducaoZ>";

// Calls enviarXmlFisco and assinarMensagem on the report module m directly, with a fixed
// certificate name.
class Transmission : public ReportTest {
 protected:
  struct Sent {
    bool ok;
    std::string recibo, status, observacao;
  };
  Sent send(const std::string& xml, const std::string& url) {
    // Value-initialised, so outputs the call leaves alone read false and empty.
    Sent s{};
    s.ok = m->enviarXmlFisco(xml, "DEMO-A1-34587219000150", url, "reducaoz", "https://fisco.example/ws/bloco-x",
                             s.recibo, s.status, s.observacao);
    return s;
  }
  std::string signed_report() {
    std::string assinado;
    // A failed signing is recorded by EXPECT_TRUE, but the test goes on with whatever was written.
    EXPECT_TRUE(m->assinarMensagem(kReport, assinado));
    return assinado;
  }
};

// Every value is encoded on its own, so the ampersands inside the link and the report cannot
// create extra pairs: splitting on & must give exactly the nine names in order.
TEST_P(Transmission, RequestCarriesTheNinePairsEachValueEncodedOnItsOwn) {
  auto& sandbox = report_sandbox();
  std::string resposta;
  ASSERT_TRUE(m->conectaFiscoService("transmiteFisco", kReport, "CERT 1", "", "", "", "", "https://ws?a=1&b=2", "",
                                     sandbox.url(), resposta));
  const std::string body = sandbox.last_request();
  std::string names;
  // Each pair's name is the text from start to its first =; the last pair has no trailing &, so
  // end falls back to the body's size.
  for (size_t start = 0; start < body.size();) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    names += body.substr(start, body.find('=', start) - start) + " ";
    start = end + 1;
  }
  EXPECT_EQ("P_FUNCAO P_XML P_CERTIFICADO P_SGESTADO P_IBGEESTADO P_AMBIENTE P_TIPOEMISSAO P_LINKURI P_TAG ", names);
  // Accents are removed before encoding, so the decoded value equals RemoveAcentos of the report,
  // with + and &amp; unchanged.
  EXPECT_EQ(RemoveAcentos(kReport), form_value(body, "P_XML"));  // "+" and "&amp;" intact, accents plain
  EXPECT_EQ("CERT 1", form_value(body, "P_CERTIFICADO"));
  EXPECT_EQ("https://ws?a=1&b=2", form_value(body, "P_LINKURI"));
  EXPECT_EQ("", form_value(body, "P_TAG"));
  // An empty P_TAG is still sent, as the last pair.
  EXPECT_TRUE(body.ends_with("&P_TAG="));
}

// The signature is enveloped over the whole document, with an empty Reference URI; the sandbox
// receives it with status E, a receipt starting with RZ and no observation.
TEST_P(Transmission, SignedReportVerifiesAndIsReceivedWithAReceipt) {
  const std::string assinado = signed_report();
  EXPECT_NE(std::string::npos, assinado.find("<Reference URI=\"\">"));
  const std::string problem = xmlsec1_problem(assinado, report_sandbox());
  EXPECT_TRUE(problem.empty() || problem == "skip") << problem;

  const Sent s = send(assinado, report_sandbox().url());
  EXPECT_TRUE(s.ok);
  EXPECT_EQ("E", s.status);
  EXPECT_TRUE(s.recibo.starts_with("RZ")) << s.recibo;
  EXPECT_EQ("", s.observacao);
}

// For each case a decision or a one-shot fault is queued, then the report is sent; no case yields
// a receipt.
TEST_P(Transmission, OutcomesOfRefusedAndFailedTransmissions) {
  auto& sandbox = report_sandbox();
  const std::string assinado = signed_report();
  struct Case {
    const char* name;
    std::string xml, decision, fault, url;
    bool ok;
    const char* status;
    const char* observacao;  // a part of it
  };
  // In this table ok is false only for the unparseable answer; an HTTP 500 and a closed port give
  // ok with empty status and observation, and refusals give N with the authority's text.
  const Case cases[] = {
      {"unsigned", kReport, "", "", sandbox.url(), true, "N", "Arquivo rejeitado: Mensagem: documento sem assinatura"},
      {"tampered", [&] { std::string t = assinado; t.replace(t.find("147283560117"), 3, "999"); return t; }(), "", "",
       sandbox.url(), true, "N", "assinatura nao confere"},
      {"refused on demand", assinado, "funcao=transmiteFisco&processamento=7&descricao=Fora do prazo&count=1", "",
       sandbox.url(), true, "N", "Fora do prazo"},
      {"not XML", assinado, "", "notxml", sandbox.url(), false, "", "not well-formed"},
      {"HTTP 500", assinado, "", "http500", sandbox.url(), true, "", ""},
      {"nobody listening", assinado, "", "", "http://127.0.0.1:1/kor-gateway", true, "", ""},
  };
  for (const auto& c : cases) {
    if (!c.decision.empty()) sandbox.set_report_decision(c.decision);
    if (!c.fault.empty()) sandbox.set_fault(c.fault, 1);
    const Sent s = send(c.xml, c.url);
    EXPECT_EQ(c.ok, s.ok) << c.name;
    EXPECT_EQ("", s.recibo) << c.name;
    if (c.ok) {
      EXPECT_EQ(c.status, s.status) << c.name;
    }
    // find of an empty string returns 0, so this line always passes for those cases, and the next
    // check requires the whole observation to be empty.
    EXPECT_NE(std::string::npos, s.observacao.find(c.observacao)) << c.name << ": " << s.observacao;
    if (!*c.observacao) {
      EXPECT_EQ("", s.observacao) << c.name;
    }
  }
}

TEST_P(Transmission, GatewayErrorDocumentIsAFailureNotAnAnswer) {
  // A gateway that does not hold the certificate answers its error document: no Resposta.
  SandboxProcess strict({"--certificate", "OUTRO"});
  // The error document from the second sandbox has no processing code, so the send fails with this
  // exact observation.
  const Sent s = send(kReport, strict.url());
  EXPECT_FALSE(s.ok);
  EXPECT_EQ("", s.recibo);
  EXPECT_EQ("the transmission answer has no Resposta/SituacaoProcessamentoCodigo", s.observacao);
}

INSTANTIATE_TEST_SUITE_P(Databases, Transmission, ::testing::ValuesIn(database_backends()),
                         [](const auto& info) { return info.param; });

// Queries run through the exported Srv_kor94001 entry points rather than through the module
// directly.
class Receipts : public ReportTest {
 protected:
  // A report transmitted to the sandbox: its receipt.
  std::string transmitted_receipt() {
    // Signs and transmits to the branch's configured gateway, so the receipt exists in the sandbox
    // before it is queried.
    std::string assinado, recibo, status, observacao;
    EXPECT_TRUE(m->assinarMensagem(kReport, assinado));
    EXPECT_TRUE(m->enviarXmlFisco(assinado, "C", m->paraVend("CDURLWSNFC"), "reducaoz", "", recibo, status,
                                  observacao));
    EXPECT_EQ("E", status);
    return recibo;
  }
  void query(const std::string& data, const std::string& recibo, const char* status) {
    // Every query here is expected to return false; the effect is read back from REDUCAOZ.
    EXPECT_FALSE(Srv_kor94001_consultaXmlReducao("0001", "001", recibo.c_str(), status, kSerie, data.c_str()));
  }
  fs::path receipt_file(const char* ddmmyyyy) {
    // Receipts are filed per branch and register and named by the report's day, month and year as
    // digits.
    return base.path() / "Dados" / "Recibos - Bloco X" / "ReducaoZ" / "0001-001" /
           (std::string("Recibo Redução Z ") + ddmmyyyy + ".xml");
  }
};

// Mapping shown by the table: processing 1 gives S, 0 gives A with the description, 2 gives X and
// 3 gives C with a fixed text; operation errors keep the status and store the description; codes
// outside these keep the status and prefix the description with the field name and code.
TEST_P(Receipts, StatusTransitionsByTheAuthoritysAnswer) {
  auto& sandbox = report_sandbox();
  struct Case {
    const char* from;
    std::string decision;  // after "funcao=consultaXmlFisco&count=1&recibo=<R>&"
    const char* status;
    const char* observacao;
  };
  const Case cases[] = {
      {"E", "operacao=0&processamento=1", "S", ""},
      {"A", "operacao=0&processamento=1", "S", ""},
      {"E", "operacao=0&processamento=0&descricao=Na fila", "A", "Na fila"},
      {"E", "operacao=0&processamento=2&descricao=Erro de schema", "X", "Erro de schema"},
      {"A", "operacao=0&processamento=3", "C", "Arquivo cancelado"},
      {"E", "operacao=1&descricao=Recibo mal formado", "E", "Recibo mal formado"},
      {"A", "operacao=2&descricao=Servico indisponivel", "A", "Servico indisponivel"},
      {"E", "operacao=3&descricao=Acesso negado", "E", "Acesso negado"},
      {"A", "operacao=9999&descricao=Erro interno", "A", "Erro interno"},
      // An operation code the layout does not name keeps the receipt and the status.
      {"E", "operacao=7&descricao=Em manutencao", "E", "SituacaoOperacaoCodigo 7: Em manutencao"},
      {"A", "operacao=0&processamento=5&descricao=Reprocessando", "A", "SituacaoProcessamentoCodigo 5: Reprocessando"},
  };
  // day advances between the date and the receipt, so the first case uses day 01 with receipt
  // RZ-TABELA-2; each case gets its own row and receipt.
  int day = 1;
  for (const auto& c : cases) {
    const std::string data = "2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T00:00:00";
    ++day;
    const std::string recibo = "RZ-TABELA-" + std::to_string(day);
    insert_reducaoz(data, c.from, recibo.c_str());
    // The decision names the receipt, so the sandbox applies it only to this query.
    sandbox.set_report_decision("funcao=consultaXmlFisco&count=1&recibo=" + recibo + "&" + c.decision);
    query(data, recibo, c.from);
    const Row r = reducaoz(data);
    EXPECT_EQ(c.status, r.status) << c.decision;
    EXPECT_EQ(recibo, r.recibo) << c.decision;
    EXPECT_EQ(c.observacao, r.observacao) << c.decision;
  }
}

// The first query only moves the row to A, with no file or message; the second accepts it, writes
// the receipt file and shows one message of tipo 0 naming the report's date.
TEST_P(Receipts, AcceptedReportSavesTheReceiptFileAndTellsTheOperator) {
  const std::string recibo = transmitted_receipt();
  insert_reducaoz("2024-01-31T00:00:00", "E", recibo.c_str());
  query("2024-01-31T00:00:00", recibo, "E");  // the sandbox's first query: waiting
  // Only the status of the Row literal is compared.
  EXPECT_EQ((Row{"A", recibo, "Aguardando processamento"}.status), reducaoz("2024-01-31T00:00:00").status);
  EXPECT_FALSE(fs::exists(receipt_file("31012024")));
  EXPECT_TRUE(messages().empty());

  query("2024-01-31T00:00:00", recibo, "A");
  const Row r = reducaoz("2024-01-31T00:00:00");
  EXPECT_EQ("S", r.status);
  EXPECT_EQ(recibo, r.recibo);
  EXPECT_EQ("", r.observacao);
  const std::string file = read_file(receipt_file("31012024"));
  EXPECT_NE(std::string::npos, file.find("<Recibo>" + recibo + "</Recibo>"));
  EXPECT_NE(std::string::npos, file.find("<SituacaoProcessamentoCodigo>1</SituacaoProcessamentoCodigo>"));
  ASSERT_EQ(1u, messages().size());
  EXPECT_EQ("Arquivo Redução Z 31012024 transmitido com sucesso.", messages()[0].texto);
  EXPECT_EQ(0, messages()[0].tipo);
}

TEST_P(Receipts, FailedQueryChangesNothing) {
  auto& sandbox = report_sandbox();
  insert_reducaoz("2024-02-01T00:00:00", "E", "RZ-FALHA");
  for (const char* fault : {"notxml", "http500", "truncated"}) {
    // Two shots, one for the signing and one for the query, cleared afterwards; each fault leaves
    // status, receipt and observation as they were.
    sandbox.set_fault(fault, 2);  // the signing and the query
    query("2024-02-01T00:00:00", "RZ-FALHA", "E");
    sandbox.clear_fault();
    const Row r = reducaoz("2024-02-01T00:00:00");
    EXPECT_EQ("E", r.status) << fault;
    EXPECT_EQ("RZ-FALHA", r.recibo) << fault;
    EXPECT_EQ("", r.observacao) << fault;
  }
  // With the gateway then on a closed port, the row still keeps status E.
  point_branch_at("http://127.0.0.1:1/kor-gateway");
  query("2024-02-01T00:00:00", "RZ-FALHA", "E");
  EXPECT_EQ("E", reducaoz("2024-02-01T00:00:00").status);
}

// An unknown receipt is an operation error: the status stays A and the observation names the
// receipt.
TEST_P(Receipts, UnknownReceiptIsAnOperationErrorThatKeepsTheRow) {
  insert_reducaoz("2024-02-02T00:00:00", "A", "RZ-DESCONHECIDO");
  query("2024-02-02T00:00:00", "RZ-DESCONHECIDO", "A");
  const Row r = reducaoz("2024-02-02T00:00:00");
  EXPECT_EQ("A", r.status);
  EXPECT_EQ("RZ-DESCONHECIDO", r.recibo);
  EXPECT_EQ("Recibo RZ-DESCONHECIDO nao encontrado", r.observacao);
}

// With operation code 3 on a stock receipt, the receipt passed in is taken as accepted: a success
// answer is written as the receipt file, the status becomes S and the observation stays null.
TEST_P(Receipts, StockPermissionDeniedAcceptsTheReceiptPassedIn) {
  db.db().execute({"ins", {.all = "INSERT INTO XMLESTOQUE (CDFILIAL, DTINIPERIODO, IDENVIOXMLESTQ, DSRECIBOXMLESTQ) "
                                  "VALUES ('0001', :P_DT, 'E', 'ES-77')"}},
                  {{"P_DT", DateTime::from_text("2024-03-01")}});
  report_sandbox().set_report_decision(
      "funcao=consultaXmlFisco&count=1&recibo=ES-77&operacao=3&descricao=Não possui permissão de acesso ao recibo");
  EXPECT_FALSE(Srv_kor94001_consultaXmlEstoque("0001", "EST", "ES-77", "E", "2024-03-01T00:00:00"));

  // Exact bytes, including the eight-space indentation, of the file written in that case.
  const std::string expected =
      "<?xml version=\"1.0\"?>\n"
      "<RespostaManutencao>\n"
      "        <SituacaoOperacaoCodigo>0</SituacaoOperacaoCodigo>\n"
      "        <SituacaoOperacaoDescricao>OK</SituacaoOperacaoDescricao>\n"
      "        <Arquivo>\n"
      "                <Recibo>ES-77</Recibo>\n"
      "                <SituacaoProcessamentoCodigo>1</SituacaoProcessamentoCodigo>\n"
      "                <SituacaoProcessamentoDescricao>Sucesso</SituacaoProcessamentoDescricao>\n"
      "        </Arquivo>\n"
      "</RespostaManutencao>\n";
  EXPECT_EQ(expected, read_file(base.path() / "Dados" / "Recibos - Bloco X" / "Estoque" / "0001-EST" /
                                "Recibo Estoque Mensal 032024.xml"));
  Rowset r = db.db().query({"sel", {.all = "SELECT IDENVIOXMLESTQ, DSRECIBOXMLESTQ, DSOBSRECXMLESTQ FROM XMLESTOQUE"}});
  EXPECT_EQ("S", r.text("IDENVIOXMLESTQ"));
  EXPECT_EQ("ES-77", r.text("DSRECIBOXMLESTQ"));
  EXPECT_TRUE(r.is_null("DSOBSRECXMLESTQ"));
}

// A processing error (code 2) still saves the answer as the receipt file and sets the month's
// status to X.
TEST_P(Receipts, StockQuerySavesEveryAnswerButWaiting) {
  db.db().execute({"ins", {.all = "INSERT INTO XMLESTOQUE (CDFILIAL, DTINIPERIODO, IDENVIOXMLESTQ, DSRECIBOXMLESTQ) "
                                  "VALUES ('0001', :P_DT, 'E', 'ES-78')"}},
                  {{"P_DT", DateTime::from_text("2024-04-01")}});
  report_sandbox().set_report_decision("funcao=consultaXmlFisco&count=1&recibo=ES-78&operacao=0&processamento=2");
  EXPECT_FALSE(Srv_kor94001_consultaXmlEstoque("0001", "EST", "ES-78", "E", "2024-04-01T00:00:00"));
  const std::string file = read_file(base.path() / "Dados" / "Recibos - Bloco X" / "Estoque" / "0001-EST" /
                                     "Recibo Estoque Mensal 042024.xml");
  EXPECT_NE(std::string::npos, file.find("<SituacaoProcessamentoCodigo>2</SituacaoProcessamentoCodigo>"));
  Rowset r = db.db().query({"sel", {.all = "SELECT IDENVIOXMLESTQ FROM XMLESTOQUE"}});
  EXPECT_EQ("X", r.text("IDENVIOXMLESTQ"));
}

// A register of ../x is refused before any directory is made, and the failure arrives as a single
// message starting with the exception prefix.
TEST_P(Receipts, PathComponentsAreChecked) {
  EXPECT_FALSE(Srv_kor94001_VerificaRecibo("0001", "../x", "R", "2024-03-01T00:00:00"));
  EXPECT_FALSE(fs::exists(base.path() / "Dados" / "Recibos - Bloco X" / "x"));
  ASSERT_EQ(1u, messages().size());
  EXPECT_TRUE(messages()[0].texto.starts_with("Exception VerificaRecibo: ")) << messages()[0].texto;
}

INSTANTIATE_TEST_SUITE_P(Databases, Receipts, ::testing::ValuesIn(database_backends()),
                         [](const auto& info) { return info.param; });

// Arq_Pend58 adds a sentence after a space, Arq_Pend9 appends its text with no space, Arq_15Pen
// takes no count, and Arq_Pend4Est's text names the fifth pending transmission.
TEST(ReportMessages, TextsByKey) {
  const std::string pend =
      "HÁ 5 ARQUIVOS COM INFORMAÇÕES DA REDUÇÃO Z DO PAF-ECF PENDENTES DE TRANSMISSÃO AO FISCO. O CONTRIBUINTE "
      "PODE TRANSMITIR OS ARQUIVOS PELO MENU FISCAL POR MEIO DO COMANDO 'TRANSMITIR ARQUIVO REDUÇÃO Z DDMMAAAA'.";
  EXPECT_EQ(pend, msgPadrao("Arq_Pend", "5"));
  EXPECT_EQ(pend + " VERIFIQUE COM O FORNECEDOR DO PROGRAMA A SOLUÇÃO DA PENDÊNCIA.", msgPadrao("Arq_Pend58", "5"));
  EXPECT_EQ(pend + "A PARTIR DA 20ª TRANSMISSÃO PENDENTE, O SEU PROGRAMA SERÁ BLOQUEADO E SOMENTE SERÁ LIBERADO "
                   "APÓS TODAS AS TRANSMISSÕES SEREM REALIZADAS. VERIFIQUE URGENTEMENTE COM O FORNECEDOR DO "
                   "PROGRAMA A SOLUÇÃO DA PENDÊNCIA.",
            msgPadrao("Arq_Pend9", "5"));
  EXPECT_EQ("Existe um arquivo com mais de 20 dias pendente de envio.", msgPadrao("Arq_15Pen"));
  EXPECT_TRUE(msgPadrao("Arq_Pend4Est", "4").ends_with("A PARTIR DA 5ª TRANSMISSÃO PENDENTE, O SEU PROGRAMA SERÁ "
                                                       "BLOQUEADO E SOMENTE SERÁ LIBERADO APÓS TODAS AS "
                                                       "TRANSMISSÕES SEREM REALIZADAS. VERIFIQUE URGENTEMENTE COM O "
                                                       "FORNECEDOR DO PROGRAMA A SOLUÇÃO DA PENDÊNCIA."));
  EXPECT_EQ("Arquivo com Informações do Estoque Mensal do Estabelecimento transmitido com sucesso.",
            msgPadrao("Arq_OkEst"));
}

}  // namespace
}  // namespace kor::test
