// The gateway client: the request bytes a standard form decoder sees, the refusal rules, the
// log blocks, failed answers, and the improper-consumption guard on each database.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <soci/soci.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>

#include "hostlib/http.h"
#include "hostlib/messages.h"
#include "hostlib/settings.h"
#include "package/funcoes_nfce.h"
#include "package/log.h"
#include "support/captured_messages.h"
#include "support/fake_gateway.h"
#include "support/form_body.h"
#include "support/test_database.h"

namespace kor {
namespace {

using test::FakeGateway;
using test::closed_port;

// The fixed clock stamps every log line and names the log file, so new_log_lines can open
// NFCeDebugPath(fixed_clock()) and expect the prefix "07/12/2026 10:30:00 - " on each line (day,
// month, year from {2026, 12, 7, 10, 30, 0}).
DateTime fixed_clock() { return {2026, 12, 7, 10, 30, 0}; }

// Shared vector that the capture handler appends to; SetUp clears it, so each test sees only the
// messages its own calls produced.
std::vector<test::CapturedMessage>& messages = test::captured_messages;
constexpr auto capture = test::capture_message;

class GatewayClient : public ::testing::Test {
 protected:
  // The base directory, connection string, clock and handler are installed before the module is
  // constructed. The clear comes after construction, so messages emitted while building the module
  // are discarded.
  void SetUp() override {
    set_base_dir(base.path());
    set_connection_string("sqlite3://db=" + (base.path() / "host.db").string());
    set_clock_for_tests(fixed_clock);
    set_message_handler(capture, nullptr, nullptr);
    module = std::make_unique<TrdmFuncoesNFCe>();
    messages.clear();  // the module's own: its host database is never created here
  }
  // Undoes SetUp in reverse: the module is destroyed first, while the handler and settings it was
  // built with are still in place.
  void TearDown() override {
    module.reset();
    set_message_handler(nullptr, nullptr, nullptr);
    set_clock_for_tests(nullptr);
    set_connection_string("");
    set_base_dir({});
  }

  // The log's lines without their time stamps; consumed, so each read shows what is new.
  std::vector<std::string> new_log_lines() {
    // Reads the whole file each time, skips the first log_read_ lines and returns the rest. For
    // example, a first read of 17 lines sets log_read_ to 17, so the next read returns only lines
    // appended after those.
    std::ifstream in(NFCeDebugPath(fixed_clock()));
    std::vector<std::string> lines;
    std::string line;
    const std::string stamp = "07/12/2026 10:30:00 - ";
    size_t n = 0;
    while (std::getline(in, line)) {
      // n counts skipped lines too, so log_read_ ends as the total line count of the file.
      if (n++ < log_read_) continue;
      // EXPECT rather than ASSERT: a line with a wrong stamp is reported but still returned, with
      // its first 22 characters cut off.
      EXPECT_EQ(stamp, line.substr(0, stamp.size()));
      lines.push_back(line.substr(stamp.size()));
    }
    log_read_ = n;
    return lines;
  }

  // Only the gateway address, XML, offline and display flags and time-out vary; the function is
  // always statusServicoNFCe and every other parameter is fixed. resposta is the out value.
  bool send(const std::string& url, const std::string& xml, std::string& resposta,
            const std::string& emiteOffline = "N", const std::string& exibeErro = "S",
            const std::string& timeout = "5") {
    return module->conectaNFCeService("statusServicoNFCe", xml, "CERT", "SP", "35", "2", "4.00", "2", "1",
                                      "https://sefaz/ws", "", url, timeout, emiteOffline, exibeErro, resposta);
  }

  // A refused request logs only INICIO, the function, the folded XML, the gateway address and the
  // consumption flag as SIM or NAO. It has no TIMEOUT, certificate or Response line. The block
  // ends with a 57-character '=' rule and an empty line.
  static std::vector<std::string> refused_block(const std::string& xml, const std::string& url,
                                                const std::string& consumo) {
    return {"INICIO       =", "P_FUNCAO     =statusServicoNFCe", "P_XML=" + xml, "NFCeService  =" + url,
            "CONSUMO INDEVIDO  =" + consumo, std::string(57, '='), ""};
  }

  test::TempDir base;
  std::unique_ptr<TrdmFuncoesNFCe> module;
  size_t log_read_ = 0;
};

TEST_F(GatewayClient, RequestBytesEscapeValuesButNotTheSeparators) {
  FakeGateway gateway;
  // The digest must reach FDigestValue, read from the DigestValue element inside Signature of the
  // answer.
  const std::string digest = "kP0F9ZzQm1s7dCq3Vb8Xy2Lh4Tw=";
  gateway.answer = "<NFe><infNFe Id=\"NFe1\"/><Signature><SignedInfo><Reference><DigestValue>" + digest +
                   "</DigestValue></Reference></SignedInfo></Signature></NFe>";
  const std::string xml =
      "<NFe><infNFe Id=\"NFe1\"><xProd>Pão de queijo + café &amp; suco</xProd>"
      "<infCpl>desconto 100%41 ação</infCpl><qrCode>https://qr?p=1|2|3</qrCode></infNFe></NFe>";
  // The form of the XML after accents are folded to ASCII: "Pão" becomes "Pao", "café" becomes
  // "cafe", "ação" becomes "acao". The gateway receives this form and the log records it.
  const std::string plain =
      "<NFe><infNFe Id=\"NFe1\"><xProd>Pao de queijo + cafe &amp; suco</xProd>"
      "<infCpl>desconto 100%41 acao</infCpl><qrCode>https://qr?p=1|2|3</qrCode></infNFe></NFe>";
  const std::string link = "https://sefaz.sp/ws/NFeStatus4.asmx?a=1&b=2";
  std::string resposta = "stale";

  // Called directly rather than through send, to pass a non-empty tag, QR version "100" and a link
  // with its own query string.
  ASSERT_TRUE(module->conectaNFCeService("assinaStrCert", xml, "A B", "SP", "35", "2", "4.00", "100", "1", link,
                                         "infNFe", gateway.url(), "5", "N", "S", resposta));

  // In P_XML only '+', '&' and '%' are escaped; spaces, quotes, angle brackets and '|' stay
  // literal. The other values are fully percent-encoded ("A B" becomes "A%20B", and ':', '/', '?',
  // '=' and '&' in the link are escaped). Only the field separators remain raw '&' and '='.
  ASSERT_EQ(1u, gateway.bodies().size());
  EXPECT_EQ(
      "P_FUNCAO=assinaStrCert&"
      "P_XML=<NFe><infNFe Id=\"NFe1\"><xProd>Pao de queijo %2B cafe %26amp; suco</xProd>"
      "<infCpl>desconto 100%2541 acao</infCpl><qrCode>https://qr?p=1|2|3</qrCode></infNFe></NFe>&"
      "P_CERTIFICADO=A%20B&P_SGESTADO=SP&P_IBGEESTADO=35&P_AMBIENTE=2&P_VERSAOXML=4.00&P_VERSAOQR=100&"
      "P_TIPOEMISSAO=1&P_LINKURI=https%3A%2F%2Fsefaz.sp%2Fws%2FNFeStatus4.asmx%3Fa%3D1%26b%3D2&P_TAG=infNFe",
      gateway.bodies()[0]);
  // What a standard decoder makes of it: every piece intact.
  EXPECT_EQ(plain, gateway.param("P_XML"));
  EXPECT_EQ("A B", gateway.param("P_CERTIFICADO"));
  EXPECT_EQ(link, gateway.param("P_LINKURI"));
  EXPECT_EQ("infNFe", gateway.param("P_TAG"));

  // The answer replaces the "stale" value verbatim.
  EXPECT_EQ(gateway.answer, resposta);
  EXPECT_EQ(digest, module->FDigestValue);
  EXPECT_FALSE(module->FFalhaServico);
  // A successful exchange raises no operator message.
  EXPECT_TRUE(messages.empty());

  std::string logged = plain;
  std::replace(logged.begin(), logged.end(), '|', '&');  // a version-100 QR link is logged with "&"
  // The success block adds TIMEOUT after INICIO and each parameter decoded. Names are padded so
  // the '=' signs line up, except P_XML. The gateway address and the full answer follow.
  const std::vector<std::string> expected = {
      "INICIO       =",  "TIMEOUT      =5",         "P_FUNCAO     =assinaStrCert",
      "P_XML=" + logged, "P_CERTIFICADO=A B",       "P_SGESTADO   =SP",
      "P_IBGEESTADO =35", "P_AMBIENTE   =2",        "P_VERSAOXML  =4.00",
      "P_VERSAOQR   =100", "P_TIPOEMISSAO=1",       "P_LINKURI    =" + link,
      "P_TAG        =infNFe", "NFCeService  =" + gateway.url(), "Response     =" + gateway.answer,
      std::string(57, '='), ""};
  EXPECT_EQ(expected, new_log_lines());
}

TEST_F(GatewayClient, RefusedRequestsReachNoGatewayAndLogTheirBlock) {
  FakeGateway gateway;
  struct Case {
    const char* name;
    std::string url, emiteOffline;
    bool consumo, falha;
    const char* consumoText;
  } cases[] = {
      {"offline emission", gateway.url(), "S", false, false, "NAO"},
      {"empty address", "", "N", false, false, "NAO"},
      {"blank address", "   ", "N", false, false, "NAO"},
      {"improper consumption", gateway.url(), "N", true, false, "SIM"},
      {"earlier failure in this call", gateway.url(), "N", false, true, "NAO"},
  };
  // The same module runs every case; new_log_lines consumes the log, so each case's block is
  // compared on its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    module->FConsumoIndevido = c.consumo;
    module->FFalhaServico = c.falha;
    std::string resposta = "stale";
    // The XML contains "ação" and the expected block shows "acao", so folding happens before the
    // refusal is logged.
    EXPECT_FALSE(send(c.url, "<consStatServ>ação</consStatServ>", resposta, c.emiteOffline));
    EXPECT_EQ("", resposta);
    // FFalhaServico keeps its preset value: true only in the last case, false in the others.
    EXPECT_EQ(c.falha, module->FFalhaServico) << "a refusal is not a failure";
    EXPECT_EQ(refused_block("<consStatServ>acao</consStatServ>", c.url, c.consumoText), new_log_lines());
  }
  // No case reached the gateway: it received no request body at all.
  EXPECT_TRUE(gateway.bodies().empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(GatewayClient, AfterATimeOutTheNextRequestIsRefusedWithoutANetworkAttempt) {
  FakeGateway gateway;
  // The answer is delayed 2.5 s against a 1 s time-out. The 2.4 s bound sits above the time-out
  // and below the delay, so a call that waited for the answer fails the check.
  gateway.delay_ms = 2500;
  std::string resposta;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(send(gateway.url(), "<a/>", resposta, "N", "S", "1"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400)) << "the time-out is 1 s";
  EXPECT_TRUE(module->FFalhaServico);
  EXPECT_EQ("", resposta);
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(0u, messages[0].texto.find("Exception conectaNFCeService: ")) << messages[0].texto;
  EXPECT_EQ(mtErro, messages[0].tipo);
  // After a transport failure only INICIO and TIMEOUT are logged: no parameters, response or
  // closing rule.
  const std::vector<std::string> transport_failed = {"INICIO       =", "TIMEOUT      =1"};
  EXPECT_EQ(transport_failed, new_log_lines());

  // Default time-out, yet refused: FFalhaServico stayed set from the time-out, so this call logs a
  // refused block with NAO and neither sends nor reports anything.
  EXPECT_FALSE(send(gateway.url(), "<b/>", resposta));
  EXPECT_EQ(refused_block("<b/>", gateway.url(), "NAO"), new_log_lines());
  // The single body is the first request, which reached the gateway before the time-out.
  EXPECT_EQ(1u, gateway.bodies().size()) << "nothing retried, nothing sent after the failure";
  EXPECT_EQ(1u, messages.size());
}

TEST_F(GatewayClient, AnswersThatAreNotWellFormedXmlFail) {
  FakeGateway gateway;
  // ok is the expected return value. resposta is the expected out value: the body for any 200
  // answer, well formed or not, and empty for non-200 statuses and for answers over
  // kHttpAnswerLimit.
  struct Case {
    const char* name;
    int status;
    std::string answer;
    bool ok;
    std::string resposta;
  } cases[] = {
      {"one empty element", 200, "<retorno/>", true, "<retorno/>"},
      {"an error document", 200, "<erro><cStat>999</cStat><xMotivo>certificado desconhecido</xMotivo></erro>",
       true, "<erro><cStat>999</cStat><xMotivo>certificado desconhecido</xMotivo></erro>"},
      {"two plain letters", 200, "ab", false, "ab"},
      {"empty answer", 200, "", false, ""},
      {"cut mid-document", 200, "<retConsStatServ><cStat>107", false, "<retConsStatServ><cStat>107"},
      {"two roots", 200, "<a/><b/>", false, "<a/><b/>"},
      {"unknown certificate, plain text", 200, "Certificado CERT nao encontrado", false,
       "Certificado CERT nao encontrado"},
      {"HTTP 500", 500, "falha interna", false, ""},
      {"HTTP 302 to a portal", 302, "<html><body>login</body></html>", false, ""},
      {"over the size limit", 200, "<a>" + std::string(kHttpAnswerLimit, ' ') + "</a>", false, ""},
      // What a lenient parser takes but XML 1.0 does not.
      {"invalid UTF-8", 200, "<retorno>caf\xE9</retorno>", false, "<retorno>caf\xE9</retorno>"},
      {"NUL then junk", 200, std::string("<retorno/>\0<junk", 16), false, std::string("<retorno/>\0<junk", 16)},
      {"duplicate attribute", 200, "<retorno a=\"1\" a=\"2\"/>", false, "<retorno a=\"1\" a=\"2\"/>"},
      {"undefined entity", 200, "<retorno>&foo;</retorno>", false, "<retorno>&foo;</retorno>"},
      {"entity declarations", 200, "<!DOCTYPE r [<!ENTITY a \"aaaa\">]><r>&a;&a;</r>", false,
       "<!DOCTYPE r [<!ENTITY a \"aaaa\">]><r>&a;&a;</r>"},
  };
  // Each case runs with exibeErro "S" and "N". The failure flag follows !ok either way, but an
  // operator message appears only for a failure with "S".
  for (const auto& c : cases) {
    for (const char* exibeErro : {"S", "N"}) {
      SCOPED_TRACE(std::string(c.name) + ", exibeErro " + exibeErro);
      // The flag is reset before each run, because a failure left set would refuse the next
      // request before it reaches the gateway.
      module->FFalhaServico = false;
      messages.clear();
      gateway.status = c.status;
      gateway.answer = c.answer;
      std::string resposta = "stale";
      EXPECT_EQ(c.ok, send(gateway.url(), "<a/>", resposta, "N", exibeErro));
      EXPECT_EQ(c.resposta, resposta);
      EXPECT_EQ(!c.ok, module->FFalhaServico);
      EXPECT_EQ(!c.ok && std::string(exibeErro) == "S" ? 1u : 0u, messages.size());
    }
  }
}

TEST_F(GatewayClient, ALogLineHoldsTheAnswersStartAndItsSize) {
  FakeGateway gateway;
  // A two-byte character across the line's limit of 262144 bytes is not split.
  const std::string head = "<retorno>" + std::string(262144 - 9 - 1, 'a');
  // head is 9 + 262134 = 262143 bytes, so the two-byte "ç" would occupy bytes 262144 and 262145,
  // across the 262144 limit. The log keeps just head, then "... (resposta de N bytes, 262143 no
  // log)" with N the full size.
  gateway.answer = head + "\xC3\xA7" + std::string(100000, 'b') + "</retorno>";
  std::string resposta;
  ASSERT_TRUE(send(gateway.url(), "<a/>", resposta));
  // Only the log line is cut; the returned answer keeps all its bytes.
  EXPECT_EQ(gateway.answer, resposta) << "the answer itself is whole";
  const auto lines = new_log_lines();
  const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Response"); });
  ASSERT_NE(lines.end(), line);
  EXPECT_EQ("Response     =" + head + "... (resposta de " + std::to_string(gateway.answer.size()) +
                " bytes, 262143 no log)",
            *line);

  // A 1019-byte answer (9 + 1000 + 10) is under the limit and is logged whole, with no size note.
  gateway.answer = "<retorno>" + std::string(1000, 'c') + "</retorno>";
  ASSERT_TRUE(send(gateway.url(), "<a/>", resposta));
  const auto short_lines = new_log_lines();
  EXPECT_NE(short_lines.end(), std::find(short_lines.begin(), short_lines.end(), "Response     =" + gateway.answer));
}

TEST_F(GatewayClient, TheModulesRequestsShareOneConnection) {
  FakeGateway gateway;
  std::string resposta;
  // ports() gives one entry per request; three equal entries mean all three requests came from one
  // client port.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(send(gateway.url(), "<a/>", resposta));
  const auto ports = gateway.ports();
  ASSERT_EQ(3u, ports.size());
  EXPECT_EQ(ports[0], ports[1]);
  EXPECT_EQ(ports[0], ports[2]);
}

// closed_port gives a port nothing listens on, so the connection is refused at once instead of
// waiting out the time-out.
TEST_F(GatewayClient, ARefusedConnectionFailsOnce) {
  const std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/kor-gateway";
  std::string resposta = "stale";
  EXPECT_FALSE(send(url, "<a/>", resposta));
  EXPECT_EQ("", resposta);
  EXPECT_TRUE(module->FFalhaServico);
  ASSERT_EQ(1u, messages.size());
  // The single error message names the host that refused, and resposta is emptied rather than left
  // "stale".
  EXPECT_NE(std::string::npos, messages[0].texto.find("127.0.0.1")) << messages[0].texto;
}

// Only '+', '&' and '%' are escaped. Quotes, angle brackets, spaces, '|', newline, non-ASCII bytes
// and the empty string pass unchanged.
TEST(URLEncodeUnsafeChars, EscapesWhatAFormDecoderWouldAlter) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"a+b", "a%2Bb"},
      {"<xProd>A &amp; B</xProd>", "<xProd>A %26amp; B</xProd>"},
      {"100%41", "100%2541"},
      {"<a x=\"1\">p q|r</a>\n", "<a x=\"1\">p q|r</a>\n"},
      {"ç", "ç"},
      {"", ""},
  };
  // A plain TEST has no fixture, so the base directory and connection string the module needs are
  // set before building it and cleared at the end.
  test::TempDir base;
  set_base_dir(base.path());
  set_connection_string("sqlite3://db=" + (base.path() / "host.db").string());
  TrdmFuncoesNFCe m;
  for (const auto& c : cases) EXPECT_EQ(c.out, m.URLEncodeUnsafeChars(c.in)) << c.in;
  set_connection_string("");
  set_base_dir({});
}

// ---- The improper-consumption guard, on each database ----

class ConsumoIndevido : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    set_connection_string(db.connection_string());
    set_base_dir(base.path());
    // The register's clock is far off: the guard must read the database's.
    set_clock_for_tests([] { return DateTime{2001, 1, 1, 0, 0, 0}; });
  }
  void TearDown() override {
    set_clock_for_tests(nullptr);
    set_connection_string("");
    set_base_dir({});
  }
  // Flags the demo sale, emitted `minutes` ago by the database's clock.
  void flag_sale(const char* flag, int minutes) {
    // The time is computed by the database itself, which is why the far-off register clock cannot
    // matter. The UPDATE has no WHERE, so every VENDA row gets the flag and time.
    const std::string at = GetParam() == "sqlite"
                               ? "datetime('now', 'localtime', '-" + std::to_string(minutes) + " minutes')"
                               : "LOCALTIMESTAMP - INTERVAL '" + std::to_string(minutes) + " minutes'";
    db.db().session() << "UPDATE VENDA SET IDCONSUINDEVIDO = '" + std::string(flag) + "', DTEMISSAONFCE = " + at;
  }
  test::TestDatabase db{GetParam()};
  test::TempDir base;
};

// 119 minutes is blocked and 121 is not, bracketing a two-hour window; flag "N" never blocks. Each
// case starts FConsumoIndevido at the opposite of the expected value, so a call that left it
// untouched fails.
TEST_P(ConsumoIndevido, BlocksForTwoHoursAfterTheFlaggedSale) {
  struct Case {
    const char* flag;
    int minutes;
    bool blocked;
  } cases[] = {{"S", 119, true}, {"S", 121, false}, {"N", 10, false}, {"S", 1, true}};
  TrdmFuncoesNFCe m;
  for (const auto& c : cases) {
    flag_sale(c.flag, c.minutes);
    m.FConsumoIndevido = !c.blocked;
    m.verConsumoIndevido();
    EXPECT_EQ(c.blocked, m.FConsumoIndevido) << c.flag << " " << c.minutes << " min ago";
  }
}

// With VENDA renamed the guard's query fails, and the flag must keep both starting values, true
// and false.
TEST_P(ConsumoIndevido, ADatabaseErrorLeavesTheFlagAsItWas) {
  TrdmFuncoesNFCe m;
  db.db().session() << (GetParam() == "sqlite" ? "ALTER TABLE VENDA RENAME TO VENDA_OLD"
                                               : "ALTER TABLE VENDA RENAME TO venda_old");
  for (bool before : {true, false}) {
    m.FConsumoIndevido = before;
    m.verConsumoIndevido();
    EXPECT_EQ(before, m.FConsumoIndevido);
  }
}

// SQLite's plan detail is column 3 of EXPLAIN QUERY PLAN. On PostgreSQL, sequential scans are
// disabled so the planner takes the index whenever it can use it, and a remaining "Seq Scan"
// flattens to "seqscan".
TEST_P(ConsumoIndevido, QueryIsARangeOnTheIndex) {
  const char* sql = sql_adqVerConsuIndevido.sql.for_dialect(db.db().dialect());
  std::string plan;
  if (GetParam() == "sqlite") {
    soci::rowset<soci::row> rs = db.db().session().prepare << (std::string("EXPLAIN QUERY PLAN ") + sql);
    for (const auto& r : rs) plan += r.get<std::string>(3) + "\n";
  } else {
    db.db().session() << "SET enable_seqscan = off";
    soci::rowset<std::string> rs = db.db().session().prepare << (std::string("EXPLAIN ") + sql);
    for (const auto& line : rs) plan += line + "\n";
  }
  // Lower case without blanks: "... ix_venda_consuind ... dtemissaonfce>..." on both.
  std::string flat;
  // Blanks are dropped and letters lowered, so "DTEMISSAONFCE > ..." and "Seq Scan" match the
  // fixed search strings on both backends.
  for (char ch : plan)
    if (ch != ' ') flat += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_NE(std::string::npos, flat.find("ix_venda_consuind")) << plan;
  EXPECT_NE(std::string::npos, flat.find("dtemissaonfce>")) << "the time limit is a range on the index\n" << plan;
  EXPECT_EQ(std::string::npos, flat.find("seqscan")) << plan;
}

// One suite per configured backend, named by the backend parameter.
INSTANTIATE_TEST_SUITE_P(Databases, ConsumoIndevido, ::testing::ValuesIn(test::database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor
