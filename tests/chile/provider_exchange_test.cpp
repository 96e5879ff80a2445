// The Facele and Febos exchanges against an in-process gateway, on each database: the exact
// request bytes, the log blocks, what each answer writes to the sale (and that a failure
// writes nothing), the PDF file and its print command, and the Febos identifier draw.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "chile/chile_part.h"
#include "hostlib/digest.h"
#include "hostlib/http.h"
#include "hostlib/messages.h"
#include "hostlib/settings.h"
#include "hostlib/text.h"
#include "package/funcoes_nfce.h"
#include "include/kor94000.h"
#include "package/log.h"
#include "package/modules.h"
#include "support/captured_messages.h"
#include "support/fake_gateway.h"
#include "support/test_database.h"
#include "support/xml_read.h"

namespace kor {
namespace {

namespace fs = std::filesystem;
using test::FakeGateway;

// Exercises both provider exchanges end to end against a FakeGateway on each database backend.
// SetUp sets the base directory, connection string, fixed clock and a capturing message handler
// and creates a TrdmFuncoesNFCe module; TearDown clears them in reverse order. Each test calls
// conectaWebServiceFacele or conectaWebServiceFebos, then checks the exact form bodies the gateway
// received, the columns written to the VENDA row, the captured messages, the debug log and the PDF
// file. The fixed clock makes the log prefixes, the PDF folder name and the emission datetime
// predictable. Standalone tests cover the Febos identifier draw and the parsing of its answer.
DateTime fixed_clock() { return {2026, 12, 11, 10, 0, 0}; }

// The handler installed in SetUp appends here, so tests clear the list before counting messages.
std::vector<test::CapturedMessage>& messages = test::captured_messages;
constexpr auto capture = test::capture_message;

// The PDF the fake gateway returns in base64; tests expect these bytes in the saved file and their
// base64 in DSARQXMLNFCE.
const std::string kPdf = "%PDF-1.4\n% boleta de prueba\n%%EOF\n";

// Builds a generaDTE SOAP answer. The CRLF after the declaration lets the log test check that line
// breaks are removed from the logged response. The tests use estado 1 for an issued document and 3
// for a rejection.
std::string gera_answer(const std::string& estado, const std::string& folio, const std::string& tipo,
                        const std::string& descricao = "DTE generado") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<Body><generaDTEResponse xmlns=\"urn:facele:dte\"><estadoOperacion>" + estado +
         "</estadoOperacion><descripcionOperacion>" + descricao + "</descripcionOperacion><rutEmisor>76123456-0"
         "</rutEmisor><folioDTE>" + folio + "</folioDTE><tipoDTE>" + tipo +
         "</tipoDTE></generaDTEResponse></Body></Envelope>";
}

// Builds an obtieneDTE answer; only estado 1 carries the PDF element. prefixo puts text before the
// declaration, and the issued test passes one ending in '*'.
std::string obtiene_answer(const std::string& estado, const std::string& prefixo = "") {
  return prefixo + "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<Body><obtieneDTEResponse xmlns=\"urn:facele:dte\"><estadoOperacion>" + estado +
         "</estadoOperacion><descripcionOperacion>PDF generado</descripcionOperacion>" +
         (estado == "1" ? "<PDF>" + encodeBase64(kPdf) + "</PDF>" : "") + "</obtieneDTEResponse></Body></Envelope>";
}

// The DTE golden of the demo outlet's Facele boleta as the build writes it (one line).
std::string golden_line(const char* name) {
  // Reparses the golden, writes it raw in UTF-8 and converts it to one ASCII line, the same
  // normalisation the golden test applies, so an expected request embeds exactly the text
  // geraXmlDTE writes.
  std::ifstream in(fs::path(KOR_SOURCE_DIR) / "tests" / "chile" / "golden" / (std::string(name) + ".xml"),
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  pugi::xml_document doc;
  doc.load_string(s.str().c_str(), pugi::parse_default | pugi::parse_declaration);
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return XmlAsciiLine(out.str());
}

// Parameterised by backend name. db is the first member and is built from GetParam() when the
// fixture is constructed, so it exists before SetUp reads its connection string.
class ProviderExchange : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    set_base_dir(base.path());
    set_connection_string(db.connection_string());
    set_clock_for_tests(fixed_clock);
    set_message_handler(capture, nullptr, nullptr);
    // Cleared so that a command set by an earlier test cannot run here.
    set_dte_print_command("");
    // A fresh module for each test; TearDown destroys it before clearing the settings it uses.
    module = std::make_unique<TrdmFuncoesNFCe>();
    messages.clear();
  }
  void TearDown() override {
    module.reset();
    set_dte_print_command("");
    set_message_handler(nullptr, nullptr, nullptr);
    set_clock_for_tests(nullptr);
    set_connection_string("");
    set_base_dir({});
  }

  // Reads the one sale under test, keyed by branch, cash register 001 and sequence 0000000001.
  // CL01 is the branch used with conectaWebServiceFacele and CL02 the one used with
  // conectaWebServiceFebos. The branch is spliced into the SQL text, and only these fixed literals
  // are passed.
  Rowset sale(const char* filial) {
    const std::string sql = std::string("SELECT IDSTATUSNFCE, DSOBSSTATUSNFCE, NRNOTAFISCALCE, CDSERIENFCE, NRACESSONFCE, "
                                        "NRLANCTONFCE, NRINSJURIEST, DTEMISSAONFCE, DTENVIONFCE, NRFOLIODTECRED, "
                                        "DTENVIODTECRED, DSARQXMLNFCE FROM VENDA WHERE CDFILIAL = '") +
                            filial + "' AND CDCAIXA = '001' AND NRSEQVENDA = '0000000001'";
    // The same SQL is given for all backends.
    const Query q{"test query", {.all = sql.c_str()}};
    return db.db().query(q);
  }
  void exec(const std::string& sql) {
    const Query q{"test statement", {.all = sql.c_str()}};
    db.db().execute(q);
  }
  bool facele(FakeGateway& g, const std::string& tipo = "39") {
    return module->chile.conectaWebServiceFacele("CL01", "001", "0000000001", g.url(), tipo);
  }
  bool febos(FakeGateway& g) {
    return module->chile.conectaWebServiceFebos("CL02", "001", "0000000001", g.url(), "39");
  }
  // Strips the fixed clock's 22-character timestamp prefix from each line of the day's debug log.
  // log[5] being empty means even the separator lines carry that prefix; a line shorter than the
  // prefix would make substr throw.
  std::vector<std::string> log_lines() {
    std::ifstream in(NFCeDebugPath(fixed_clock()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(std::string("11/12/2026 10:00:00 - ").size()));
    return lines;
  }
  // Base directory, Dados/DTE_PDF, a folder named for the fixed day, then type-folio. The type is
  // fixed at 39, so this locates boleta PDFs only.
  fs::path pdf_file(const char* folio) { return base.path() / "Dados" / "DTE_PDF" / "11-12-2026" / ("39-" + std::string(folio) + ".pdf"); }

  test::TestDatabase db{GetParam()};
  test::TempDir base;
  std::unique_ptr<TrdmFuncoesNFCe> module;
};

TEST_P(ProviderExchange, FaceleBoletaIssuedThenItsPdfKept) {
  FakeGateway g;
  // Two answers, served in order: generaDTE succeeds with folio 42, then obtieneDTE returns the
  // PDF behind a prefix ending in '*'.
  g.answers = {{gera_answer("1", "42", "39"), 200}, {obtiene_answer("1", "Procesando*"), 200}};
  ASSERT_TRUE(facele(g));

  const auto bodies = g.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  const std::string gera =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:doc=\"urn:facele:dte\"><soapenv:Body><doc:generaDTE><rutEmisor>76123456-0</rutEmisor><tipoDTE>39</tipoDTE>"
      "<formato>XML</formato><xml><![CDATA[" + golden_line("facele_39") +
      "]]></xml></doc:generaDTE></soapenv:Body></soapenv:Envelope>";
  // The request is form-encoded. P_FUNCAO names the operation, and P_XML carries the URL-encoded
  // SOAP envelope whose xml element holds the golden DTE inside CDATA. Every field ends with '&',
  // the last one included.
  EXPECT_EQ(bodies[0], "P_FUNCAO=generaDTE&P_XML=" + URLEncode(gera) + "&");
  const std::string obtiene =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:doc=\"urn:facele:dte\"><soapenv:Body><doc:obtieneDTE><rutEmisor>76123456-0</rutEmisor><tipoDTE>39</tipoDTE>"
      "<folioDTE>42</folioDTE><formato>PDF_TERMICO</formato></doc:obtieneDTE></soapenv:Body></soapenv:Envelope>";
  // The second request asks for the folio the first answer returned, and adds the issuer RUT and
  // that folio as form fields.
  EXPECT_EQ(bodies[1], "P_FUNCAO=obtieneDTE&P_XML=" + URLEncode(obtiene) + "&P_RUTEMISOR=76123456-0&P_FOLIO=42&");

  Rowset r = sale("CL01");
  // On success the row gets status A, an observation of estado ' - ' description, the folio padded
  // to nine digits, the series padded to three, NO TIENE as access key, the issuer RUT and the
  // clock's time. The credit-note folio stays null because this is a boleta.
  EXPECT_EQ(r.text("IDSTATUSNFCE"), "A");
  EXPECT_EQ(r.text("DSOBSSTATUSNFCE"), "1 - DTE generado");
  EXPECT_EQ(r.text("NRNOTAFISCALCE"), "000000042");
  EXPECT_EQ(r.text("CDSERIENFCE"), "039");
  EXPECT_EQ(r.text("NRACESSONFCE"), "NO TIENE");
  EXPECT_EQ(r.text("NRINSJURIEST"), "76123456-0");
  EXPECT_EQ(r.datetime("DTEMISSAONFCE"), fixed_clock());
  EXPECT_EQ(r.text("DSARQXMLNFCE"), encodeBase64(kPdf));
  EXPECT_TRUE(r.is_null("NRFOLIODTECRED"));

  // The PDF is decoded and saved at pdf_file, and the module keeps that path in FArquivoPdfDTE.
  std::ifstream in(pdf_file("42"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), kPdf);
  EXPECT_EQ(module->chile.FArquivoPdfDTE, pdf_file("42").string());

  // One message per exchange, each reading 'operation: description'; the first is informational
  // and carries the raw answer as its detail.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].texto, "generaDTE: DTE generado");
  EXPECT_NE(messages[0].detalhe.find("<folioDTE>42</folioDTE>"), std::string::npos);
  EXPECT_EQ(messages[0].tipo, mtInformacao);
  EXPECT_EQ(messages[1].texto, "obtieneDTE: PDF generado");

  // Each exchange logs a block of six lines: INICIO, P_FUNCAO, NFCeService with the URL, the
  // response on one line, 57 '=' characters and an empty line. The second block therefore starts
  // at log[6], with its P_FUNCAO at log[7].
  const auto log = log_lines();
  const std::vector<std::string> gera_block = {"INICIO       =", "P_FUNCAO     =generaDTE", "NFCeService  =" + g.url()};
  ASSERT_GE(log.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3), gera_block);
  EXPECT_EQ(log[3].rfind("Response     =<?xml", 0), 0u);  // one line, CR and LF removed
  EXPECT_EQ(log[4], std::string(57, '='));
  EXPECT_EQ(log[5], "");
  EXPECT_EQ(log[7], "P_FUNCAO     =obtieneDTE");
  EXPECT_EQ(log[9].rfind("Response     =<?xml", 0), 0u);  // the text before "*" dropped
}

// Each case serves one answer and expects false and a single request, so obtieneDTE is never
// attempted. It also checks the kind of the last message, and that no status, folio or PDF is on
// the sale.
TEST_P(ProviderExchange, FaceleFailuresWriteNothing) {
  struct Case {
    const char* name;
    std::string answer;
    int status;
    int tipo;  // the message shown last
  };
  // A rejection, an empty body and a SOAP fault end with an informational message; text that is
  // not XML and HTTP 500 end with an error.
  const Case cases[] = {
      {"rejected", gera_answer("3", "0", "39", "Sin folios"), 200, mtInformacao},
      {"empty answer", "", 200, mtInformacao},
      {"not XML", "Servicio no disponible", 200, mtErro},
      {"SOAP without the response",
       "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body><Fault><faultcode>Client</faultcode>"
       "</Fault></Body></Envelope>", 200, mtInformacao},
      {"HTTP 500", "boom", 500, mtErro},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGateway g;
    g.answers = {{c.answer, c.status}};
    messages.clear();
    EXPECT_FALSE(facele(g));
    EXPECT_EQ(g.bodies().size(), 1u);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().tipo, c.tipo);
    Rowset r = sale("CL01");
    EXPECT_TRUE(r.is_null("IDSTATUSNFCE"));
    EXPECT_TRUE(r.is_null("NRNOTAFISCALCE"));
    EXPECT_TRUE(r.is_null("DSARQXMLNFCE"));
  }
  // A gateway that refuses the connection.
  messages.clear();
  // A port the helper reports as closed: an error is the only message, the sale keeps a null
  // status and no PDF folder is created.
  EXPECT_FALSE(module->chile.conectaWebServiceFacele("CL01", "001", "0000000001",
                                                     "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/facele", "39"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].tipo, mtErro);
  EXPECT_TRUE(sale("CL01").is_null("IDSTATUSNFCE"));
  EXPECT_FALSE(fs::exists(base.path() / "Dados" / "DTE_PDF"));
}

TEST_P(ProviderExchange, FaceleWithoutPdfIsStillIssued) {
  FakeGateway g;
  // obtieneDTE with estado 0 carries no PDF. The sale is still issued with folio 43, but no PDF is
  // stored, no file is written and the print command does not run.
  g.answers = {{gera_answer("1", "43", "39"), 200}, {obtiene_answer("0"), 200}};
  set_dte_print_command("touch " + (base.path() / "printed").string());
  EXPECT_TRUE(facele(g));
  Rowset r = sale("CL01");
  EXPECT_EQ(r.text("IDSTATUSNFCE"), "A");
  EXPECT_EQ(r.text("NRNOTAFISCALCE"), "000000043");
  EXPECT_TRUE(r.is_null("DSARQXMLNFCE"));
  EXPECT_FALSE(fs::exists(pdf_file("43")));
  // The print command does not run inline, so the test waits briefly before checking that nothing
  // was printed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(base.path() / "printed"));
}

TEST_P(ProviderExchange, FaceleCreditNoteRecordsItsFolioOnly) {
  // Marks the sale as already issued with series 039 and folio 42, the values the credit note's
  // Referencia must cite.
  exec("UPDATE VENDA SET IDSTATUSNFCE = 'A', NRNOTAFISCALCE = '000000042', CDSERIENFCE = '039', "
       "DTEMISSAONFCE = '2026-12-10 12:00:00' WHERE CDFILIAL = 'CL01'");
  FakeGateway g;
  g.answers = {{gera_answer("1", "7", "61"), 200}, {obtiene_answer("1"), 200}};
  ASSERT_TRUE(facele(g, "61"));
  // form_value gives P_XML decoded, so the envelope can be searched as plain text.
  const std::string dte = test::form_value(g.bodies()[0], "P_XML");
  EXPECT_NE(dte.find("<tipoDTE>61</tipoDTE>"), std::string::npos);
  EXPECT_NE(dte.find("<Referencia><NroLinRef>1</NroLinRef><TpoDocRef>039</TpoDocRef><FolioRef>000000042</FolioRef>"
                     "<FchRef>2026-12-10</FchRef>"),
            std::string::npos);
  // The credit note writes only its own folio (7 padded to 000000007) and the send time to the
  // credit-note columns; the sale's folio and series are left as they were.
  Rowset r = sale("CL01");
  EXPECT_EQ(r.text("NRFOLIODTECRED"), "000000007");
  EXPECT_EQ(r.datetime("DTENVIODTECRED"), fixed_clock());
  EXPECT_EQ(r.text("NRNOTAFISCALCE"), "000000042");
  EXPECT_EQ(r.text("CDSERIENFCE"), "039");
}

TEST_P(ProviderExchange, SaleWithoutTaxedItemsIsType41) {
  // Removing the item tax rows of 001 and 002 makes the request go out as type 41 although facele
  // passes 39; the rejecting answer makes the call return false.
  exec("DELETE FROM ITVENDAIMPOS WHERE CDFILIAL = 'CL01' AND NRSEQUITVEND IN ('001', '002')");
  FakeGateway g;
  g.answers = {{gera_answer("3", "0", "41"), 200}};
  EXPECT_FALSE(facele(g));
  EXPECT_NE(test::form_value(g.bodies()[0], "P_XML").find("<tipoDTE>41</tipoDTE>"), std::string::npos);
}

// Names the XML or the CDATA section could trip on reach the provider intact.
TEST_P(ProviderExchange, AwkwardNamesSurviveTheEnvelope) {
  // The product name holds a CDATA terminator, and the DTE travels inside CDATA. Reading
  // generaDTE/xml back as a single value, and then its NmbItem, must therefore give the exact
  // name.
  exec("UPDATE PRODUTO SET NMPRODUTO = 'Pan ]]> & <Queso> Ñandú' WHERE CDPRODUTO = 'CL101'");
  FakeGateway g;
  g.answers = {{gera_answer("3", "0", "39"), 200}};
  EXPECT_FALSE(facele(g));
  const std::vector<std::string> dte = test::xml_values(test::form_value(g.bodies().at(0), "P_XML"), "generaDTE/xml");
  ASSERT_EQ(dte.size(), 1u);
  EXPECT_EQ(test::xml_values(dte[0], "Detalle/NmbItem").at(0), "Pan ]]> & <Queso> Ñandú");
}

// The print command gets the file as one argument however odd its folder, and runs on its own.
TEST_P(ProviderExchange, PrintCommandStartsWithoutAShell) {
  // The base directory's name contains a space, a semicolon and a command. If the path went
  // through a shell, 'touch x' would create x in the working directory or in the parent.
  test::TempDir odd_parent;
  const fs::path odd = odd_parent.path() / "a b;touch x";
  fs::create_directories(odd);
  set_base_dir(odd);
  const fs::path printed = odd_parent.path() / "printed.pdf";
  // {file} is replaced by the saved PDF's path.
  set_dte_print_command("cp {file} " + printed.string());
  FakeGateway g;
  g.answers = {{gera_answer("1", "44", "39"), 200}, {obtiene_answer("1"), 200}};
  ASSERT_TRUE(facele(g));
  // Polls up to 100 times at 50 ms, because the call returns without waiting for the command.
  for (int i = 0; i < 100 && !fs::exists(printed); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(printed));
  // The copy having the size of kPdf shows the decoded PDF was copied whole.
  EXPECT_EQ(fs::file_size(printed), kPdf.size());
  EXPECT_FALSE(fs::exists("x"));
  EXPECT_FALSE(fs::exists(odd_parent.path() / "x"));
}

// Febos answers are split at '|' into code, folio, identifier and message. Code 10 writes status
// A, 'code - message', the folio padded to nine digits and the identifier as access key. Any other
// answer writes R, with the second field and, in parentheses, whatever remains once a missing
// separator stops the split: '99|Error|X' gives '99 - Error (X)', and text without '|' gives ' -
// (text)'.
TEST_P(ProviderExchange, FebosAnswersAsTheSaleRecordsThem) {
  struct Case {
    std::string answer;
    bool ok;
    const char *status, *obs, *folio, *acesso;
  };
  const Case cases[] = {
      {"10|123|ABC|OK", true, "A", "10 - OK", "000000123", "ABC"},
      {"99|Error|X", false, "R", "99 - Error (X)", "", ""},
      {"Servicio no disponible", false, "R", " -  (Servicio no disponible)", "", ""},
      {"10|124|DEF|OK|con barra", true, "A", "10 - OK|con barra", "000000124", "DEF"},
  };
  // The Febos branch as the Facele one, so that its DTE is the reviewed golden.
  exec("UPDATE PARAVEND SET CDCODSCONSPROD = '81234567' WHERE CDFILIAL = 'CL02'");
  // The doubled quote escapes the apostrophe in the SQL literal.
  exec("UPDATE ENDEFILI SET DSENDEFILI = 'Av. Libertador Bernardo O''Higgins 1234', CDMUNICIPIO = '13101' "
       "WHERE CDFILIAL = 'CL02'");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    FakeGateway g;
    g.answer = c.answer;
    g.status = 200;
    messages.clear();
    EXPECT_EQ(febos(g), c.ok);
    const std::string body = g.bodies().at(0);
    // The internal identifier is drawn on each call, so it is read back from the request and then
    // checked against NRLANCTONFCE.
    const std::string id = test::form_value(body, "P_INTERNALID");
    // The DTE goes in P_XML without a SOAP envelope, followed by the issuer RUT, the drawn
    // identifier and the type; unlike the other exchange, the series is written unpadded as 39.
    EXPECT_EQ(body, "P_FUNCAO=generaDTE&P_XML=" + URLEncode(golden_line("febos_39")) +
                        "&P_RUTEMISOR=76123456-0&P_INTERNALID=" + id + "&P_IDTPDTE=39&");
    Rowset r = sale("CL02");
    EXPECT_EQ(r.text("IDSTATUSNFCE"), c.status);
    EXPECT_EQ(r.text("DSOBSSTATUSNFCE"), c.obs);
    EXPECT_EQ(r.text("NRNOTAFISCALCE"), c.folio);
    EXPECT_EQ(r.text("NRACESSONFCE"), c.acesso);
    EXPECT_EQ(r.text("CDSERIENFCE"), "39");
    EXPECT_EQ(r.text("NRLANCTONFCE"), id);
    EXPECT_EQ(r.text("NRINSJURIEST"), "76123456-0");
    ASSERT_EQ(messages.size(), 1u);
    // The single message carries the raw answer as its detail.
    EXPECT_EQ(messages[0].detalhe, c.answer);
  }
}

// An HTTP 500 gives one error message and leaves the sale untouched; the same gateway then serves
// the second call.
TEST_P(ProviderExchange, FebosFailuresAndASaleWithoutItems) {
  FakeGateway g;
  g.answers = {{"down", 500}};
  EXPECT_FALSE(febos(g));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].tipo, mtErro);
  EXPECT_TRUE(sale("CL02").is_null("IDSTATUSNFCE"));

  // With no item tax rows for the branch, the request goes out as type 41, the log records the
  // empty item set, and the rejection writes R with no error-level message.
  exec("DELETE FROM ITVENDAIMPOS WHERE CDFILIAL = 'CL02'");
  g.answer = "99|Documento rechazado|sin detalle";
  messages.clear();
  EXPECT_FALSE(febos(g));
  for (const auto& m : messages) EXPECT_NE(m.tipo, mtErro) << m.texto;
  EXPECT_EQ(test::form_value(g.bodies().back(), "P_IDTPDTE"), "41");
  const auto log = log_lines();
  EXPECT_NE(std::find(log.begin(), log.end(), "ERRO     =adqVendaChile vazio"), log.end());
  EXPECT_EQ(sale("CL02").text("IDSTATUSNFCE"), "R");
}

// The host's view: the C entry points open the sale themselves and hand back malloc'd text.
TEST_P(ProviderExchange, EntryPointsGiveTheRequestsOfTheSale) {
  // The entry points return malloc'd text that the caller must free. take copies it, frees it
  // through FreeMemAndNil and maps NULL to '<null>', so a failed call shows up readably in
  // comparisons.
  auto take = [](char* p) {
    std::string s = p ? p : "<null>";
    FreeMemAndNil(reinterpret_cast<void**>(&p), 0);
    return s;
  };
  // The entry point opens the sale itself and must give the same DTE as the golden.
  EXPECT_EQ(take(TrdmFuncoesNFCe_geraXmlDTE("CL01", "001", "0000000001", "39", "1")), golden_line("facele_39"));
  const std::string gera = take(TrdmFuncoesNFCe_geraXmlGeneraDTE("CL01", "001", "0000000001", "39"));
  EXPECT_NE(gera.find("<xml><![CDATA[" + golden_line("facele_39") + "]]></xml>"), std::string::npos) << gera;
  EXPECT_EQ(take(TrdmFuncoesNFCe_geraXmlObtieneDTE("76123456-0", "42", "39")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:doc=\"urn:facele:dte\"><soapenv:Body><doc:obtieneDTE><rutEmisor>76123456-0</rutEmisor>"
            "<tipoDTE>39</tipoDTE><folioDTE>42</folioDTE><formato>PDF_TERMICO</formato></doc:obtieneDTE>"
            "</soapenv:Body></soapenv:Envelope>");
  // A branch's own namespace replaces the default.
  exec("UPDATE PARAVEND SET DSNSWSFACELE = 'http://example.test/dte' WHERE CDFILIAL = 'CL01'");
  // The update takes effect on the next call without the module being recreated.
  EXPECT_NE(take(TrdmFuncoesNFCe_geraXmlGeneraDTE("CL01", "001", "0000000001", "39")).find("xmlns:doc=\"http://example.test/dte\""),
            std::string::npos);
  // A database it cannot reach: NULL, and the error for the host.
  destroy_rdmFuncoesNFCe();
  // The module was destroyed first, so this call must open a new connection to a path whose folder
  // does not exist.
  set_connection_string("sqlite3://db=" + (base.path() / "missing" / "host.db").string());
  char* none = TrdmFuncoesNFCe_geraXmlDTE("CL01", "001", "0000000001", "39", "1");
  EXPECT_EQ(none, nullptr);
  // kor94000_last_error keeps the failure for the host, and its text names the database file.
  EXPECT_NE(std::string(kor94000_last_error()).find("host.db"), std::string::npos) << kor94000_last_error();
  destroy_rdmFuncoesNFCe();
}

// Every test of the fixture runs once for each backend that database_backends returns.
INSTANTIATE_TEST_SUITE_P(Databases, ProviderExchange, ::testing::ValuesIn(test::database_backends()));

// Far more draws than a day's sales: none repeats, each in range and written plainly.
TEST(FebosIdentifier, NeverRepeatsWithinAProcess) {
  // 200000 draws: each must be new to the set, parse as an integer from 0 to 99999998 and print
  // back unchanged, which rules out leading zeros, signs and spaces.
  std::set<std::string> seen;
  for (int i = 0; i < 200000; ++i) {
    const std::string id = sortearIdInternoFebos();
    ASSERT_TRUE(seen.insert(id).second) << id;
    const long long v = std::stoll(id);
    ASSERT_TRUE(v >= 0 && v <= 99999998) << id;
    ASSERT_EQ(std::to_string(v), id);
  }
}

TEST(FebosAnswer, TakingFieldsAsDefined) {
  // A full answer: the first three fields end at a '|', and the message keeps any later '|'.
  const RespostaFebos ok = lerRespostaFebos("10|123|ABC|OK|x");
  EXPECT_EQ(ok.codigo, "10");
  EXPECT_EQ(ok.folio, "123");
  EXPECT_EQ(ok.identificador, "ABC");
  EXPECT_EQ(ok.mensagem, "OK|x");
  // A field without its "|" is empty and leaves the text whole.
  const RespostaFebos partial = lerRespostaFebos("10|123");
  // With a single separator only the code is taken; folio and identifier stay empty, and the
  // message is the rest of the text, '123'.
  EXPECT_EQ(partial.folio, "");
  EXPECT_EQ(partial.identificador, "");
  EXPECT_EQ(partial.mensagem, "123");
}

}  // namespace
}  // namespace kor
