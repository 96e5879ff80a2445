// gerarXmlNFCe on a host database (SQLite, and PostgreSQL when configured) with the gateway
// sandbox: the demo sale signed and saved, the unsigned file when signing fails, the failure
// path that leaves no file, text that needs escaping, and a cancelled sale.
#include <gtest/gtest.h>
#include <httplib.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "hostlib/settings.h"
#include "hostlib/text.h"
#include "include/kor94000.h"
#include "package/log.h"
#include "package/modules.h"
#include "support/form_body.h"
#include "support/sandbox_process.h"
#include "support/test_database.h"
#include "support/xml_schema.h"

namespace kor {
namespace {

namespace fs = std::filesystem;
using test::form_value;

// Access key of the sale held in the host database; the expected file names are built from it.
const char* const kChave = "35261234587219000150650010000000011472819355";

// Reads the whole file as bytes; a missing file reads as an empty string rather than throwing.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file under the directory, by name relative to it.
std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> out;
  // A folder that was never created yields no names, and the failure tests expect exactly that.
  if (!fs::exists(dir)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
  // Sorted, so the result can be compared with an expected vector whatever order the directory
  // iteration gives.
  std::sort(out.begin(), out.end());
  return out;
}


// Text of the first element anywhere in the document that matches the path name, such as
// "dest/CPF"; text that fails to parse or has no match gives an empty string.
std::string element_text(const std::string& xml, const std::string& name) {
  pugi::xml_document doc;
  doc.load_string(xml.c_str());
  return doc.select_node(("//" + name).c_str()).node().text().get();
}

// Runs each test once per database backend named by the parameter, with a fresh database, base
// folder and signing sandbox for every test.
class DocumentFlow : public ::testing::TestWithParam<std::string> {
 protected:
  // The module is destroyed first so no state from an earlier test carries over; then the package
  // is pointed at this test's database and folder, and the branch parameters at the sandbox URL.
  void SetUp() override {
    destroy_rdmFuncoesNFCe();
    set_connection_string(db.connection_string());
    set_base_dir(base.path());
    exec("UPDATE PARAVEND SET CDURLWSNFC = '" + sandbox.url() + "'");
  }
  // Clears the package's global settings, so the next test, which may use another backend, does
  // not reach this test's database or folder.
  void TearDown() override {
    destroy_rdmFuncoesNFCe();
    set_connection_string("");
    set_base_dir({});
  }
  // Runs SQL on the test database directly, outside the package, to shape the sale each test
  // needs.
  void exec(const std::string& sql) {
    const Query q{"test statement", {.all = sql.c_str()}};
    db.db().execute(q);
  }
  // Generates the document for sale "0000000001" of branch "0001"; the contingency test passes "9"
  // as tpEmis.
  bool gerar(const char* tpEmis = "1") {
    return TrdmFuncoesNFCe_gerarXmlNFCe("0001", "001", "001", "0000000001", tpEmis, "N");
  }
  // Folder named after the branch, the cash register and the current date, where the package saves
  // the documents.
  fs::path folder() const {
    return base.path() / "Dados" / "XML_NFCe" / ("0001-001-" + now().format("yyyy-mm-dd"));
  }
  // Last non-empty line of today's debug log; the tests print it when an assertion fails, to show
  // why generation failed.
  std::string last_log_line() const {
    std::istringstream in(read(NFCeDebugPath(now())));
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    return last;
  }
  // Members are built in this order, so the database exists before the folder and the sandbox, and
  // SetUp then uses all three.
  test::TestDatabase db{GetParam()};
  test::TempDir base;
  test::SandboxProcess sandbox;
};

TEST_P(DocumentFlow, DemoSaleIsSignedSavedAndKept) {
  // ASSERT rather than EXPECT, because the checks below read the module that this call creates.
  ASSERT_TRUE(gerar()) << last_log_line();
  ASSERT_NE(rdmFuncoesNFCe, nullptr);
  const std::string name = std::string("NFCe") + kChave + ".xml";
  // Exactly one file under Dados, so no unsigned copy is left beside the signed one.
  EXPECT_EQ(files_under(base.path() / "Dados"),
            std::vector<std::string>{(fs::path("XML_NFCe") / ("0001-001-" + now().format("yyyy-mm-dd")) / name).string()});
  const std::string signed_xml = read(folder() / name);
  EXPECT_EQ(rdmFuncoesNFCe->FXmlNFCe, signed_xml);
  EXPECT_NE(signed_xml.find("<Signature"), std::string::npos);
  EXPECT_NE(signed_xml.find("<vNF>41.00</vNF>"), std::string::npos);
  EXPECT_DOUBLE_EQ(rdmFuncoesNFCe->FVlrNF, 41.0);
  EXPECT_DOUBLE_EQ(rdmFuncoesNFCe->FVlrICMS, 6.3);
  EXPECT_EQ(rdmFuncoesNFCe->FDocConsumidor, "");
  // The demo branch names no technical-responsible party.
  EXPECT_EQ(signed_xml.find("infRespTec"), std::string::npos);
  // What the gateway received: the unsigned document, with the signing function's pieces.
  const std::string body = sandbox.last_request();
  // The gateway is asked to sign the infNFe element with the certificate that the branch
  // parameters name.
  EXPECT_EQ(form_value(body, "P_FUNCAO"), "assinaStrCert");
  EXPECT_EQ(form_value(body, "P_TAG"), "infNFe");
  EXPECT_EQ(form_value(body, "P_CERTIFICADO"), "DEMO-A1-34587219000150");
  // Only the first 19 characters are compared, which leaves out the time-zone offset that follows
  // them.
  EXPECT_EQ(element_text(form_value(body, "P_XML"), "dhEmi").substr(0, 19), "2026-12-10T12:34:56");

  KOR_REQUIRE_NFE_SCHEMA();
  EXPECT_EQ(test::nfe_schema_errors(signed_xml), "") << signed_xml;
}

TEST_P(DocumentFlow, ContingencyAndConsumerDocument) {
  // The consumer's CPF, name and address are set on the sale row itself.
  exec("UPDATE VENDA SET NRINSCRCONS = '38647195264', NMCONSVEND = 'Maria Souza', "
       "DSENDECONSVENDA = 'Rua Cardeal Arcoverde, 1500'");
  ASSERT_TRUE(gerar("9")) << last_log_line();
  const std::string xml = rdmFuncoesNFCe->FXmlNFCe;
  EXPECT_EQ(element_text(xml, "tpEmis"), "9");
  // The contingency document carries dhCont, and it is expected to equal the emission time.
  EXPECT_EQ(element_text(xml, "dhCont"), element_text(xml, "dhEmi"));
  EXPECT_EQ(element_text(xml, "dest/CPF"), "38647195264");
  EXPECT_EQ(rdmFuncoesNFCe->FDocConsumidor, "38647195264");
  KOR_REQUIRE_NFE_SCHEMA();
  EXPECT_EQ(test::nfe_schema_errors(xml), "") << xml;
}

TEST_P(DocumentFlow, UnsignedFileWhenTheGatewayCannotSign) {
  exec("UPDATE PARAVEND SET NRCNPJRESPTEC = '34587219000150', NMCONTRESPTEC = 'Suporte Fiscal', "
       "DSEMAILRESPTEC = 'fiscal@example.com', NRFONERESPTEC = '11999999999'");
  // The sandbox answers with text that is not XML, so signing fails, yet the unsigned document is
  // saved and also kept in FXmlNFCe.
  sandbox.set_fault("notxml");
  EXPECT_FALSE(gerar());
  ASSERT_NE(rdmFuncoesNFCe, nullptr);
  const fs::path file = folder() / (std::string("NFCe") + kChave + "(Sem Assinatura).xml");
  EXPECT_EQ(files_under(folder()), std::vector<std::string>{file.filename().string()});
  const std::string unsigned_xml = read(file);
  EXPECT_EQ(rdmFuncoesNFCe->FXmlNFCe, unsigned_xml);
  EXPECT_EQ(unsigned_xml.find("<Signature"), std::string::npos);
  // The responsible-party group carries the PARAVEND values exactly as stored, in this element
  // order.
  EXPECT_NE(unsigned_xml.find("<infRespTec><CNPJ>34587219000150</CNPJ><xContato>Suporte Fiscal</xContato>"
                              "<email>fiscal@example.com</email><fone>11999999999</fone></infRespTec>"),
            std::string::npos);
}

TEST_P(DocumentFlow, AGatewayRefusalIsNotASignature) {
  // A gateway that does not hold the branch's certificate answers with its own XML error.
  test::SandboxProcess other({"--certificate", "OUTRO-CERTIFICADO"});
  exec("UPDATE PARAVEND SET CDURLWSNFC = '" + other.url() + "'");
  EXPECT_FALSE(gerar());
  const fs::path file = folder() / (std::string("NFCe") + kChave + "(Sem Assinatura).xml");
  EXPECT_EQ(files_under(folder()), std::vector<std::string>{file.filename().string()});
  EXPECT_EQ(rdmFuncoesNFCe->FXmlNFCe, read(file));
  // The refusal is logged with the gateway's own code and text, while the file saved is the
  // unsigned one.
  EXPECT_NE(read(NFCeDebugPath(now())).find("Documento nao assinado pelo NFCeService: 999 - Certificado digital "
                                            "'DEMO-A1-34587219000150' nao encontrado no gateway"),
            std::string::npos);
}

TEST_P(DocumentFlow, OnlyTheDocumentSentSignedIsTakenAsTheSalesDocument) {
  // Between the package and the sandbox, a gateway that changes the signed answer.
  std::function<std::string(const std::string&)> tamper;
  httplib::Server proxy;
  proxy.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
    // The sandbox URL without its last path segment; the request is forwarded to "/kor-gateway"
    // there, and a failed forward answers with an empty body.
    httplib::Client to(sandbox.url().substr(0, sandbox.url().rfind('/')));
    auto answer = to.Post("/kor-gateway", req.body, "application/x-www-form-urlencoded");
    res.set_content(answer ? tamper(answer->body) : std::string(), "text/xml");
  });
  // Binds any free local port, then the branch is pointed at the proxy instead of the sandbox.
  const int port = proxy.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { proxy.listen_after_bind(); });
  exec("UPDATE PARAVEND SET CDURLWSNFC = 'http://127.0.0.1:" + std::to_string(port) + "/kor-gateway'");

  // Cuts out the Signature element; 12 is the length of "</Signature>".
  const auto signature_of = [](const std::string& xml) {
    const auto start = xml.find("<Signature");
    return xml.substr(start, xml.find("</Signature>") + 12 - start);
  };
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> tamper;
    bool signed_ok;
  } cases[] = {
      {"passed through", [](const std::string& xml) { return xml; }, true},
      {"another Id and an almost empty infNFe",
       [&](const std::string& xml) {
         // A genuine signature is pasted onto a different document; every tampered case must be
         // refused and leave only the unsigned file.
         return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" "
                "Id=\"NFe35261234587219000150650010000000991472819350\"><ide/></infNFe>" +
                signature_of(xml) + "</NFe>";
       },
       false},
      {"the right Id and an almost empty infNFe",
       [&](const std::string& xml) {
         return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe" +
                std::string(kChave) + "\"><ide/></infNFe>" + signature_of(xml) + "</NFe>";
       },
       false},
      {"the amount changed after signing",
       [](std::string xml) { return xml.replace(xml.find("<vNF>41.00</vNF>"), 16, "<vNF>4.00</vNF>"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tamper = c.tamper;
    std::error_code ec;
    // The folder is emptied before each case, and the error code absorbs a missing folder, so each
    // case sees only its own file.
    fs::remove_all(folder(), ec);
    EXPECT_EQ(c.signed_ok, gerar());
    const std::string name = std::string("NFCe") + kChave + (c.signed_ok ? ".xml" : "(Sem Assinatura).xml");
    EXPECT_EQ(files_under(folder()), std::vector<std::string>{name});
    if (!c.signed_ok) {
      EXPECT_NE(last_log_line().find("Documento nao assinado pelo NFCeService: "), std::string::npos)
          << last_log_line();
    }
  }
  destroy_rdmFuncoesNFCe();  // its connection to the proxy
  // stop ends listen_after_bind, which join then waits for; joining first would block forever.
  proxy.stop();
  serving.join();
}

TEST_P(DocumentFlow, DatabaseErrorMidBuildLeavesNoDocument) {
  exec("DROP TABLE MOVCAIXA");  // the payments are read after the sale, the order and the consumer
  // A known value is set beforehand to show that a failed build leaves FXmlNFCe untouched.
  ensure_rdmFuncoesNFCe().FXmlNFCe = "what the caller left";
  EXPECT_FALSE(gerar());
  EXPECT_EQ(rdmFuncoesNFCe->FXmlNFCe, "what the caller left");
  const std::string line = last_log_line();
  EXPECT_NE(line.find("adqRecebimentoNFCe"), std::string::npos) << line;
  // The log line names the failing query and ends with the generic message.
  EXPECT_TRUE(line.ends_with(" - Erro ao gerar o Arquivo XML da NFCe")) << line;
  EXPECT_EQ(files_under(base.path() / "Dados"), std::vector<std::string>{});
  // The build fails while reading, so the gateway is never contacted.
  EXPECT_EQ(sandbox.request_count(), 0);
}

// A sale the layout refuses fails before the gateway is asked, and nothing is written.
TEST_P(DocumentFlow, ARefusedSaleWritesNothingAndAsksNoGateway) {
  // A negative quantity is refused while the document is built, before it is signed.
  exec("UPDATE ITEMVENDA SET QTPRODVEND = -2");
  ensure_rdmFuncoesNFCe().FXmlNFCe = "what the caller left";
  EXPECT_FALSE(gerar());
  EXPECT_EQ(rdmFuncoesNFCe->FXmlNFCe, "what the caller left");
  const std::string line = last_log_line();
  EXPECT_NE(line.find("QTPRODVEND '-2"), std::string::npos) << line;
  // The message quotes the value and names item 1 and the qCom field.
  EXPECT_TRUE(line.ends_with("' of item 1 is negative (qCom) - Erro ao gerar o Arquivo XML da NFCe")) << line;
  EXPECT_EQ(files_under(base.path() / "Dados"), std::vector<std::string>{});
  EXPECT_EQ(sandbox.request_count(), 0);
}

// With a schema folder, a signed document the schema refuses is not kept.
TEST_P(DocumentFlow, ASignedDocumentTheSchemaRefusesIsNotKept) {
  KOR_REQUIRE_NFE_SCHEMA();
  set_schema_dir(test::schema_dir());
  exec("UPDATE PRODUTO SET CDCLASFISC = '123'");  // an NCM has 8 digits
  const bool ok = gerar();
  // Reset right after the call, before any assertion, so no later test runs with a schema folder.
  set_schema_dir({});
  EXPECT_FALSE(ok);
  // One request shows the document was signed before the schema refused it.
  EXPECT_EQ(sandbox.request_count(), 1);
  const std::string line = last_log_line();
  EXPECT_NE(line.find("the signed NFC-e is refused by the schema: "), std::string::npos) << line;
  EXPECT_NE(line.find("NCM"), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with(" - Erro ao gerar o Arquivo XML da NFCe")) << line;
  EXPECT_EQ(files_under(base.path() / "Dados"), std::vector<std::string>{});
}

TEST_P(DocumentFlow, TextThatNeedsEscapingArrivesIntactAndSignsValid) {
  exec("UPDATE VENDA SET IDTPAMBNFCE = '1'");  // item 1 keeps its own name outside homologation
  // Characters that XML must escape, plus accents; the expected text has the accent marks removed
  // and the special characters intact after parsing.
  exec("UPDATE PRODUTO SET NMPRODUTO = 'Pão & \"queijo\" <grande> 100%+' WHERE CDPRODUTO = '1001'");
  // The doubled quote is SQL's escape for one apostrophe.
  exec("UPDATE ENDEFILI SET DSENDEFILI = 'Rua D''Ávila & Filhos, \"B\" <2>'");
  ASSERT_TRUE(gerar()) << last_log_line();
  // Checked both in the request the gateway received and in the document the module kept.
  const std::string received = form_value(sandbox.last_request(), "P_XML");
  EXPECT_EQ(element_text(received, "det/prod/xProd"), "Pao & \"queijo\" <grande> 100%+");
  EXPECT_EQ(element_text(received, "enderEmit/xLgr"), "Rua D'Avila & Filhos, \"B\" <2>");
  const std::string xml = rdmFuncoesNFCe->FXmlNFCe;
  EXPECT_EQ(element_text(xml, "det/prod/xProd"), "Pao & \"queijo\" <grande> 100%+");
  KOR_REQUIRE_NFE_SCHEMA();
  EXPECT_EQ(test::nfe_schema_errors(xml), "") << xml;
}

TEST_P(DocumentFlow, CancelledSalePaysItsValueAsOther) {
  exec("UPDATE VENDA SET IDSITUVENDA = 'C'");
  ASSERT_TRUE(gerar()) << last_log_line();
  const std::string xml = rdmFuncoesNFCe->FXmlNFCe;
  // The cancelled sale reports a single payment of type 99, "OUTROS", for the full value, with
  // zero change.
  EXPECT_NE(xml.find("<pag><detPag><tPag>99</tPag><xPag>OUTROS</xPag><vPag>41.00</vPag></detPag>"
                     "<vTroco>0.00</vTroco></pag>"),
            std::string::npos)
      << xml;
  KOR_REQUIRE_NFE_SCHEMA();
  EXPECT_EQ(test::nfe_schema_errors(xml), "") << xml;
}

// One instance per backend from database_backends(), each named after its parameter string.
INSTANTIATE_TEST_SUITE_P(Databases, DocumentFlow, ::testing::ValuesIn(test::database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor
