// NFCeOnlineCanc through the C entry point as a host calls it, on each database, with the
// gateway sandbox as the authority: the demo sale is first authorised there, then cancelled.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hostlib/datetime.h"
#include "hostlib/http.h"
#include "hostlib/settings.h"
#include "include/kor94000.h"
#include "package/modules.h"
#include "support/form_body.h"
#include "support/sandbox_process.h"
#include "support/test_database.h"
#include "support/xml_schema.h"

namespace kor {
namespace {

namespace fs = std::filesystem;
using test::form_value;

// Access key of the demo sale, 44 digits. It is passed as NRACESSONFCE, expected back as chNFe in
// the event and used in the archive file name, so all three have to agree.
const std::string kChave = "35261234587219000150650010000000011472819355";
// Passed as WSEVENTONFC and expected back unchanged as P_LINKURI in the request the gateway
// receives.
const std::string kWsEvento = "https://homologacao.nfce.fazenda.sp.gov.br/ws/NFeRecepcaoEvento4.asmx";
// The authority's clock when it authorises the sale, within its cancellation window, and past it.
const std::string kAutorizacao = "2026-12-10T12:35:00-03:00";
// One minute after kAutorizacao. The first test expects DTHRPROTOCOCANC to equal this instant, so
// the stored cancellation time comes from the sandbox's clock and not from the machine's.
const std::string kNoPrazo = "2026-12-10T12:36:00-03:00";
// 85 minutes after kAutorizacao. At this time the sandbox refuses the cancellation with 501, as
// the expected message in the second test shows.
const std::string kForaDoPrazo = "2026-12-10T14:00:00-03:00";

// Copies of the message handler's arguments. The two trailing text arguments are not kept.
struct Message {
  std::string texto, detalhe, flag1, flag2;
  int tipo;
};
// Globals, because the handlers are plain function pointers registered with a null context. SetUp
// clears both vectors, and some tests clear them again between cases.
std::vector<Message> messages;
std::vector<std::string> dialogs;
// Each text argument is copied into a std::string, so every call must pass non-null texts.
void capture(void*, const char* texto, const char* detalhe, const char* flag1, const char* flag2, int tipo,
             const char*, const char*) {
  messages.push_back({texto, detalhe, flag1, flag2, tipo});
}
// Dialog texts are kept in order. The late local cancellation expects exactly one of them.
void capture_dialog(void*, const char* texto) { dialogs.push_back(texto); }

// The file is read in binary so that comparing it with DSARQXMLCANCNFCE is a byte-for-byte match.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The load result is not checked. If the text cannot be parsed or the path matches nothing,
// pugixml yields an empty string, and the assertion fails on that empty value instead of crashing.
std::string element_text(const std::string& xml, const std::string& path) {
  pugi::xml_document doc;
  doc.load_string(xml.c_str());
  return doc.select_node(path.c_str()).node().text().get();
}

// The escaped copy belongs to the unique_ptr and is released with curl_free once it has been
// copied into the returned string.
std::string encode(const std::string& value) {
  std::unique_ptr<char, decltype(&curl_free)> out(
      curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), curl_free);
  return out.get();
}

// The parameter is a database backend name. The members are built before SetUp, so each test gets
// its own database, base directory and sandbox gateway process.
class Cancellation : public ::testing::TestWithParam<std::string> {
 protected:
  // The module is destroyed first so that no state carries over from a previous test. The
  // connection and base directory are set before anything uses them. The last step points
  // PARAVEND's gateway URL at this test's sandbox.
  void SetUp() override {
    destroy_rdmFuncoesNFCe();
    set_connection_string(db.connection_string());
    set_base_dir(base.path());
    kor94000_set_message_handler(capture, capture_dialog, nullptr);
    messages.clear();
    dialogs.clear();
    exec("UPDATE PARAVEND SET CDURLWSNFC = '" + sandbox.url() + "'");
  }
  // Reverses SetUp. The module goes first, then the handler and the global settings, so the next
  // test starts from empty settings.
  void TearDown() override {
    destroy_rdmFuncoesNFCe();
    kor94000_set_message_handler(nullptr, nullptr, nullptr);
    set_connection_string("");
    set_base_dir({});
  }
  // The same SQL text is used for every backend (`.all`).
  void exec(const std::string& sql) {
    const Query q{"test statement", {.all = sql.c_str()}};
    db.db().execute(q);
  }
  // Reads back the columns a cancellation writes, for the demo sale's key. The row count is only
  // an EXPECT, so a failing count still returns the rowset.
  Rowset venda() {
    const Query q{"test sale",
                  {.all = "SELECT IDSTATUSNFCE, DSOBSSTATUSNFCE, NRPROTOCOLOCANC, DTHRPROTOCOCANC, CDOPERADORCANC, "
                          "DSRAZAOCANCNFCE, DSARQXMLCANCNFCE, IDIMPVENDA FROM VENDA "
                          "WHERE CDFILIAL = '0001' AND CDCAIXA = '001' AND NRSEQVENDA = '0000000001'"}};
    Rowset r = db.db().query(q);
    EXPECT_EQ(r.size(), 1u);
    return r;
  }

  // The demo sale signed by the gateway and authorised by the authority at kAutorizacao; the
  // sale row then holds the protocol as a host's would. The day's folder is removed again.
  void authorise() {
    // The sandbox clock is set first, so the authorisation is stamped at kAutorizacao and the
    // later clock changes measure the cancellation window from it.
    sandbox.set_clock(kAutorizacao);
    ASSERT_TRUE(TrdmFuncoesNFCe_gerarXmlNFCe("0001", "001", "001", "0000000001", "1", "N"));
    char* xml = TrdmFuncoesNFCe_FXmlNFCe();
    std::string nfe = xml;
    // The module's buffer is copied before it is freed, so `nfe` stays valid after FreeMemAndNil.
    FreeMemAndNil(reinterpret_cast<void**>(&xml), 0);
    // `rfind(..., 0) == 0` tests for a prefix. The XML declaration is dropped up to and including
    // "?>", because the NFe is embedded inside enviNFe.
    if (nfe.rfind("<?xml", 0) == 0) nfe.erase(0, nfe.find("?>") + 2);
    const std::string batch = "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                              "<idLote>1</idLote><indSinc>1</indSinc>" + nfe + "</enviNFe>";
    // The sale is sent straight to the sandbox with function transmiteNFCe, bypassing the module.
    // The batch is percent-encoded as P_XML.
    const std::string answer = ConectaIdHttp(
        sandbox.url(), "15",
        "P_FUNCAO=transmiteNFCe&P_XML=" + encode(batch) + "&P_SGESTADO=SP&P_IBGEESTADO=35&P_AMBIENTE=2&P_VERSAOXML=4.00");
    // cStat 100 inside infProt is the only answer accepted here. On any other code the whole
    // answer is printed and the test stops.
    ASSERT_EQ(element_text(answer, "//*[local-name()='infProt']/*[local-name()='cStat']"), "100") << answer;
    nProt = element_text(answer, "//*[local-name()='nProt']");
    // Puts the sale row into the state a host leaves after authorisation: status 'A' and the
    // authority's protocol.
    exec("UPDATE VENDA SET IDSTATUSNFCE = 'A', NRPROTOCOLONFCE = '" + nProt + "'");
    // The module is destroyed and the day's folder removed, so every cancellation starts with a
    // fresh module and must create the archive folder itself.
    destroy_rdmFuncoesNFCe();
    fs::remove_all(base.path() / "Dados");
  }

  // The sale's row as the host passes it, with `changes` over the demo values.
  bool cancel(const std::map<std::string, std::string>& changes = {}, const char* null_field = nullptr) {
    // The demo values a host would pass. Entries in `changes` replace them by key, and null_field
    // sends a null value for that one column.
    std::map<std::string, std::string> row{
        {"CDFILIAL", "0001"}, {"CDCAIXA", "001"}, {"NRSEQVENDA", "0000000001"},
        {"NRACESSONFCE", kChave}, {"NRNOTAFISCALCE", "000000001"}, {"NRLANCTONFCE", "1047281935"},
        {"NRPROTOCOLONFCE", nProt}, {"IDTPAMBNFCE", "2"}, {"NRINSJURIEST", "34.587.219/0001-50"},
        {"NRCERTDIGNFCE", "DEMO-A1-34587219000150"}, {"CDURLWSNFC", sandbox.url()}, {"NRTIMEOUTNFCE", "15"},
        {"WSEVENTONFC", kWsEvento}, {"SGESTADO", "SP"}, {"CDESTADOIBGE", "35"},
        {"CDVERSAOXMLNFCE", "4.00"}, {"CDVERSAOQRCNFCE", "2"}, {"IDCANCEXTNFCE", "N"},
        {"DTLIMITECANC", "2026-12-10T13:04:56"}};
    for (const auto& [k, v] : changes) row[k] = v;
    std::vector<kor94000_field> fields;
    // The pointers point into `row`, which lives until NFCeOnlineCanc returns. Since `row` is a
    // std::map, the fields are passed in key order.
    for (const auto& [k, v] : row) fields.push_back({k.c_str(), null_field && k == null_field ? nullptr : v.c_str()});
    return NFCeOnlineCanc(fields.data(), fields.size(), "0001");
  }
  // The day folder is named from the branch, the till and now() on the machine, not from the
  // sandbox clock.
  fs::path archive() const {
    return base.path() / "Dados" / "XML_NFCe" / ("0001-001-" + now().format("yyyy-mm-dd")) /
           ("NFCe" + kChave + "-pro-can.xml");
  }

  test::TestDatabase db{GetParam()};
  test::TempDir base;
  test::SandboxProcess sandbox;
  std::string nProt;
};

// A cancellation inside the window: the request sent, the event inside it, the archived processed
// event, the updated row and the single message. It then repeats the cancellation to get the
// duplicate-event answer.
TEST_P(Cancellation, RegisteredEventCancelsTheSaleAndArchivesTheProcessedEvent) {
  ASSERT_NO_FATAL_FAILURE(authorise());
  // Set to 'I' to show that an accepted cancellation leaves the flag unchanged. The repeat further
  // down starts from 'N' and ends at 'A'.
  exec("UPDATE VENDA SET IDIMPVENDA = 'I'");
  sandbox.set_clock(kNoPrazo);
  // An outlet still on layout 3.10 and QR version 100 is sent as 4.00 and 2.
  ASSERT_TRUE(cancel({{"CDVERSAOXMLNFCE", "3.10"}, {"CDVERSAOQRCNFCE", "100"}}));
  // The module created for the cancellation is still there after it succeeds.
  EXPECT_NE(rdmFuncoesNFCe, nullptr) << "the module stays";

  const std::string body = sandbox.last_request();
  const std::map<std::string, std::string> sent{
      {"P_FUNCAO", "cancelaTransmissaoNFCe"}, {"P_CERTIFICADO", "DEMO-A1-34587219000150"}, {"P_SGESTADO", "SP"},
      {"P_IBGEESTADO", "35"}, {"P_AMBIENTE", "2"}, {"P_VERSAOXML", "4.00"}, {"P_VERSAOQR", "2"},
      {"P_TIPOEMISSAO", "1"}, {"P_LINKURI", kWsEvento}, {"P_TAG", ""}};
  // P_TAG must be present but empty. form_value reads each field from the form-encoded body.
  for (const auto& [name, value] : sent) EXPECT_EQ(form_value(body, name), value) << name;
  const std::string evento = form_value(body, "P_XML");
  EXPECT_EQ(evento.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><envEvento ", 0), 0u) << evento;
  // idLote is CDFILIAL followed by NRLANCTONFCE, e.g. "0001" + "1047281935" = "00011047281935", 14
  // characters. nSeqEvento is 1 and xJust is a fixed text, because the row passes neither.
  const std::map<std::string, std::string> event_fields{
      {"idLote", "00011047281935"}, {"cOrgao", "35"}, {"tpAmb", "2"}, {"CNPJ", "34587219000150"},
      {"chNFe", kChave}, {"tpEvento", "110111"}, {"nSeqEvento", "1"}, {"nProt", nProt},
      {"xJust", "Venda Cancelada no Sistema.."}};
  for (const auto& [name, value] : event_fields)
    EXPECT_EQ(element_text(evento, "//*[local-name()='" + name + "']"), value) << name;
  // The machine's time with the database server's offset.
  const std::string dhEvento = element_text(evento, "//*[local-name()='dhEvento']");
  // 19 characters for "yyyy-mm-ddThh:mm:ss" plus 6 for the offset "±hh:mm" give 25, and index 19
  // is the offset's sign.
  ASSERT_EQ(dhEvento.size(), 25u) << dhEvento;
  EXPECT_TRUE(dhEvento[19] == '+' || dhEvento[19] == '-') << dhEvento;

  // The day's folder did not exist (the sale was issued before it was removed).
  ASSERT_TRUE(fs::exists(archive()));
  const std::string processado = read(archive());
  Rowset row = venda();
  EXPECT_EQ(row.text("IDSTATUSNFCE"), "C");
  EXPECT_EQ(row.text("DSOBSSTATUSNFCE"), "135 - Evento registrado e vinculado a NF-e (NFCe Cancelada na SEFAZ)");
  // The cancellation protocol is taken from retEvento inside the archived file, and the row must
  // hold the same value.
  const std::string nProtCanc = element_text(processado, "//*[local-name()='retEvento']//*[local-name()='nProt']");
  EXPECT_EQ(nProtCanc.size(), 15u) << processado;
  EXPECT_EQ(row.text("NRPROTOCOLOCANC"), nProtCanc);
  // Equal to kNoPrazo without its offset, so the time stored is the authority's.
  EXPECT_EQ(row.datetime("DTHRPROTOCOCANC"), DateTime::from_text("2026-12-10T12:36:00"));
  // Empty because the row passed to NFCeOnlineCanc has no operator column.
  EXPECT_EQ(row.text("CDOPERADORCANC"), "");
  EXPECT_EQ(row.text("DSRAZAOCANCNFCE"), "Venda Cancelada no Sistema..");
  EXPECT_EQ(row.text("DSARQXMLCANCNFCE"), processado);
  EXPECT_EQ(row.text("IDIMPVENDA"), "I");

  // The text combines the batch status and the event status, joined by CRLF. detalhe carries the
  // raw retEnvEvento.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].texto, "Resultado do Cancelamento SEFAZ: (128 - Lote de Evento Processado)\r\n"
                               "Cod.: 135 - Evento registrado e vinculado a NF-e");
  EXPECT_NE(messages[0].detalhe.find("<retEnvEvento"), std::string::npos) << messages[0].detalhe;
  EXPECT_EQ(messages[0].flag1, "S");
  EXPECT_EQ(messages[0].flag2, "N");
  EXPECT_EQ(messages[0].tipo, 0);
  EXPECT_TRUE(dialogs.empty());

  // The processed event: the signed evento, then the authority's retEvento.
  pugi::xml_document proc;
  // The archive must be well-formed XML with the signed evento first and the authority's retEvento
  // second.
  ASSERT_TRUE(proc.load_string(processado.c_str()));
  const pugi::xml_node root = proc.document_element();
  EXPECT_STREQ(root.name(), "procEventoNFe");
  EXPECT_STREQ(root.first_child().name(), "evento");
  EXPECT_STREQ(root.first_child().next_sibling().name(), "retEvento");
  EXPECT_TRUE(root.first_child().child("Signature"));

  // Cancelling again: the authority knows the event (573), and the sale is cancelled all the same.
  exec("UPDATE VENDA SET IDSTATUSNFCE = 'A', DSOBSSTATUSNFCE = NULL, NRPROTOCOLOCANC = NULL, IDIMPVENDA = 'N'");
  messages.clear();
  // Runs with the default row, so this request uses the layout and QR version 4.00 and 2 as given.
  ASSERT_TRUE(cancel());
  row = venda();
  EXPECT_EQ(row.text("IDSTATUSNFCE"), "C");
  // The duplicate-event answer (573) still marks the sale cancelled, with that answer recorded in
  // DSOBSSTATUSNFCE.
  EXPECT_EQ(row.text("DSOBSSTATUSNFCE"), "573 - Rejeição: Duplicidade de Evento (NFCe Cancelada na SEFAZ)");
  // After this cancellation, 'N' has become 'A'.
  EXPECT_EQ(row.text("IDIMPVENDA"), "A");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].texto.find("\r\nCod.: 573 - "), std::string::npos) << messages[0].texto;

  KOR_REQUIRE_SCHEMA("nfe/procEventoCancNFe_v1.00.xsd");
  EXPECT_EQ(test::schema_errors(processado, "nfe/procEventoCancNFe_v1.00.xsd"), "") << processado;
  // The repeat overwrote the archive, and the row now holds the second processed event. Both
  // versions must pass the schema.
  const std::string second = read(archive());
  EXPECT_EQ(test::schema_errors(second, "nfe/procEventoCancNFe_v1.00.xsd"), "") << second;
  EXPECT_EQ(venda().text("DSARQXMLCANCNFCE"), second);
}

// A refusal the authority holds to (its deadline passed), or no answer at all: the row stays
// as issued unless the outlet may cancel locally once DTLIMITECANC has passed.
TEST_P(Cancellation, OutsideTheListTheRowStaysUnlessLateLocalCancellationApplies) {
  // Each case asks again for the same authorised sale, this time at kForaDoPrazo, past the window.
  ASSERT_NO_FATAL_FAILURE(authorise());
  sandbox.set_clock(kForaDoPrazo);
  // 1 January of the next year by the machine clock, so this limit is always still ahead.
  const std::string ano_que_vem = DateTime{now().year + 1, 1, 1, 0, 0, 0}.iso();
  // IDCANCEXTNFCE 'N' never cancels locally. With 'S', a local cancellation needs a DTLIMITECANC
  // that has passed, and either the refusal or an unreachable gateway. An empty limit is sent as a
  // null column.
  struct Case {
    const char* name;
    const char* IDCANCEXTNFCE;
    std::string DTLIMITECANC;
    bool gateway_down;
    bool cancelled;
  } cases[] = {
      {"refused, no late cancellation", "N", "2026-12-10T13:04:56", false, false},
      {"refused, deadline passed", "S", "2026-12-10T13:04:56", false, true},
      {"refused, deadline ahead", "S", ano_que_vem, false, false},
      {"refused, no deadline", "S", "", false, false},
      {"gateway down, deadline passed", "S", "2026-12-10T13:04:56", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case restores the authorised row, because an earlier case may have cancelled it.
    exec("UPDATE VENDA SET IDSTATUSNFCE = 'A', DSOBSSTATUSNFCE = 'Autorizado o uso da NF-e', "
         "NRPROTOCOLOCANC = NULL, DTHRPROTOCOCANC = NULL, DSRAZAOCANCNFCE = NULL, DSARQXMLCANCNFCE = NULL");
    messages.clear();
    dialogs.clear();
    // With the 'http500' fault set, the cancellation gets no answer from the authority.
    if (c.gateway_down) sandbox.set_fault("http500", 1);
    // A local cancellation stamps the machine's time, so that time is bounded below by `before`.
    const DateTime before = now();
    // An empty limit goes in as a null field rather than as an empty text.
    EXPECT_EQ(cancel({{"IDCANCEXTNFCE", c.IDCANCEXTNFCE}, {"DTLIMITECANC", c.DTLIMITECANC}},
                     c.DTLIMITECANC.empty() ? "DTLIMITECANC" : nullptr),
              c.cancelled);
    // Every case reports at least one message, even when the sale ends cancelled.
    ASSERT_FALSE(messages.empty());
    if (c.gateway_down) {
      EXPECT_EQ(messages[0].texto.rfind("Exception conectaNFCeService: ", 0), 0u) << messages[0].texto;
    } else {
      EXPECT_EQ(messages[0].texto,
                "Resultado do Cancelamento SEFAZ: (128 - Lote de Evento Processado)\r\n"
                "Cod.: 501 - Rejeição: Prazo de Cancelamento Superior ao Previsto na Legislação");
    }
    const Rowset row = venda();
    // A local cancellation writes status 'C' and a fixed observation, and leaves protocol, reason
    // and archive empty. Its time is taken from the machine, and it shows one dialog.
    if (c.cancelled) {
      EXPECT_EQ(row.text("IDSTATUSNFCE"), "C");
      EXPECT_EQ(row.text("DSOBSSTATUSNFCE"), "NFCe cancelada no sistema fora do prazo permitido pela Sefaz.");
      EXPECT_EQ(row.text("NRPROTOCOLOCANC"), "");
      EXPECT_GE(*row.datetime("DTHRPROTOCOCANC"), before);
      EXPECT_EQ(row.text("DSRAZAOCANCNFCE"), "");
      EXPECT_EQ(row.text("DSARQXMLCANCNFCE"), "");
      EXPECT_EQ(dialogs, std::vector<std::string>{"Venda cancelada no sistema fora do prazo permitido pela Sefaz."});
    } else {
      // A refusal leaves status, observation and cancellation time as the reset set them.
      EXPECT_EQ(row.text("IDSTATUSNFCE"), "A");
      EXPECT_EQ(row.text("DSOBSSTATUSNFCE"), "Autorizado o uso da NF-e");
      EXPECT_TRUE(row.is_null("DTHRPROTOCOCANC"));
      EXPECT_TRUE(dialogs.empty());
    }
  }
}

// Outlets flagged in PARAVEND for another document mark the sale cancelled with a fixed text. They
// send no request, show no message and create no folder.
TEST_P(Cancellation, OutletsWithoutNfceRecordTheCancellationWithoutARequest) {
  // IDUTLINTFACELE 'S' gives "Venta cancelada" whatever the other two flags are. With it 'N' and
  // IDUTLNFSVENCONS 'S', the NFS-e text is used.
  struct Case {
    const char* IDUTLINTFACELE;
    const char* IDINTBOLETCHILE;
    const char* IDUTLNFSVENCONS;
    const char* texto;
  } cases[] = {
      {"S", "N", "N", "Venta cancelada"},
      {"S", "S", "S", "Venta cancelada"},
      {"N", "N", "S", "Venda NFS-e cancelada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    exec(std::string("UPDATE PARAVEND SET IDUTLINTFACELE = '") + c.IDUTLINTFACELE + "', IDINTBOLETCHILE = '" +
         c.IDINTBOLETCHILE + "', IDUTLNFSVENCONS = '" + c.IDUTLNFSVENCONS + "'");
    // IDIMPVENDA 'I' must survive this kind of cancellation.
    exec("UPDATE VENDA SET IDSTATUSNFCE = 'A', DSOBSSTATUSNFCE = NULL, DTHRPROTOCOCANC = NULL, IDIMPVENDA = 'I'");
    const DateTime before = now();
    // Not even a row with the NF-e fields is needed.
    const kor94000_field row[] = {{"CDFILIAL", "0001"}, {"CDCAIXA", "001"}, {"NRSEQVENDA", "0000000001"}};
    // Only three fields are passed, so no NF-e column is read on this path.
    EXPECT_TRUE(NFCeOnlineCanc(row, 3, "0001"));
    const Rowset venda_row = venda();
    EXPECT_EQ(venda_row.text("IDSTATUSNFCE"), "C");
    EXPECT_EQ(venda_row.text("DSOBSSTATUSNFCE"), c.texto);
    EXPECT_EQ(venda_row.text("DSRAZAOCANCNFCE"), c.texto);
    EXPECT_GE(*venda_row.datetime("DTHRPROTOCOCANC"), before);
    EXPECT_EQ(venda_row.text("IDIMPVENDA"), "I");
  }
  // No authorise() call is made here, so a count of zero shows that no case contacted the gateway.
  EXPECT_EQ(sandbox.request_count(), 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(fs::exists(base.path() / "Dados"));
}

// Answers the cancellation cannot read end in the handler with the last answer shown, and
// leave the row as it was.
TEST_P(Cancellation, UnreadableAnswersEndInTheHandler) {
  // Each case expects false, a single message with tipo 3 and the row still 'A'. This holds even
  // though IDCANCEXTNFCE is 'S' with the demo limit, which led to a local cancellation for a
  // refusal in the previous test.
  ASSERT_NO_FATAL_FAILURE(authorise());
  // A second gateway started with another certificate. It does not sign for
  // DEMO-A1-34587219000150, so its error answer is the last one the cancellation sees.
  test::SandboxProcess other_gateway({"--certificate", "OUTRO-CERTIFICADO"});
  struct Case {
    const char* name;
    std::string url;
    std::string decision;
    const char* shown;  // in the message after the prefix
  } cases[] = {
      {"batch refused, no retEvento", sandbox.url(), "funcao=cancelaTransmissaoNFCe&cStat=215&count=1", "<retEnvEvento"},
      {"gateway refuses to sign", other_gateway.url(), "", "<erro>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    // The decision makes the main sandbox answer the batch with cStat 215 and no retEvento.
    if (!c.decision.empty()) sandbox.set_decision(c.decision);
    // request_count counts only the main sandbox, so the comparison is made only for the case that
    // goes through other_gateway.
    const long requests = sandbox.request_count();
    EXPECT_FALSE(cancel({{"CDURLWSNFC", c.url}, {"IDCANCEXTNFCE", "S"}}));
    ASSERT_EQ(messages.size(), 1u);
    // The message starts with the prefix, a newline and the last answer received, which is XML in
    // both cases.
    EXPECT_EQ(messages[0].texto.rfind("Exception NFCeOnlineCanc: \n<?xml", 0), 0u) << messages[0].texto;
    EXPECT_NE(messages[0].texto.find(c.shown), std::string::npos) << messages[0].texto;
    EXPECT_FALSE(messages[0].detalhe.empty());
    EXPECT_EQ(messages[0].tipo, 3);
    EXPECT_EQ(venda().text("IDSTATUSNFCE"), "A");
    if (c.decision.empty()) {
      EXPECT_EQ(sandbox.request_count(), requests) << "nothing reached the authority";
    }
  }
}

// Each backend name becomes both the parameter and the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, Cancellation, ::testing::ValuesIn(test::database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor
