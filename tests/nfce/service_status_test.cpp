// Service status and the date check against the gateway sandbox, and the database server's
// clock on each database, through the C entry points as a host calls them.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostlib/connection_pool.h"
#include "hostlib/settings.h"
#include "include/kor94000.h"
#include "package/modules.h"
#include "support/form_body.h"
#include "support/sandbox_process.h"
#include "support/xml_schema.h"
#include "support/test_database.h"

namespace kor {
namespace {

using test::form_value;

struct Message {
  std::string texto, detalhe, flag1, flag2;
  int tipo;
};
// The callback is a plain C function pointer, so it collects messages in this global; SetUp clears
// it for each test.
std::vector<Message> messages;
void capture(void*, const char* texto, const char* detalhe, const char* flag1, const char* flag2, int tipo,
             const char*, const char*) {
  // Only the text, detail, both flags and the type are kept; the context pointer and the last two
  // strings are ignored.
  messages.push_back({texto, detalhe, flag1, flag2, tipo});
}

DateTime register_now;
// The register's clock returns whatever register_now holds, so each case sets the time before
// calling.
DateTime register_clock() { return register_now; }

// The warning expected when the date check gets no usable answer.
const char* const kAtencao = "Atenção! Favor verificar se a data do caixa está de acordo com a data atual.";
// Passed as the link URI; it appears percent-encoded as P_LINKURI in the request.
const char* const kLink = "https://homologacao.nfce.fazenda.sp.gov.br/ws/NFeStatusServico4.asmx";



class ServiceStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    set_connection_string(db.connection_string());
    set_base_dir(base.path());
    kor94000_set_message_handler(capture, nullptr, nullptr);
    messages.clear();
    // Each test starts with no module, because status destroys it while the date check keeps it.
    destroy_rdmFuncoesNFCe();
  }
  void TearDown() override {
    destroy_rdmFuncoesNFCe();
    set_clock_for_tests(nullptr);
    kor94000_set_message_handler(nullptr, nullptr, nullptr);
    set_connection_string("");
    set_base_dir({});
  }
  bool status(const std::string& url, const char* timeout = "10", const char* tpAmb = "2") {
    // The arguments are certificate, state, IBGE code, environment, XML version, QR version,
    // emission type, link URI, gateway URL and timeout; they reach the request as P_CERTIFICADO
    // through P_LINKURI.
    return statusServicoNFCe("DEMO A1", "SP", "35", tpAmb, "4.00", "2", "1", kLink, url.c_str(), timeout);
  }
  bool date_check(const std::string& url, const char* timeout = "10", const char* tpAmb = "2") {
    return dataServicoNFCe("DEMO A1", "SP", "35", tpAmb, "4.00", "2", "1", kLink, url.c_str(), timeout);
  }
  test::TestDatabase db{"sqlite"};
  test::TempDir base;
};

TEST_F(ServiceStatus, ShowsTheAuthoritysAnswerAfterSendingConsStatServ) {
  test::SandboxProcess sandbox;
  ASSERT_TRUE(status(sandbox.url()));

  const std::string consStatServ =
      "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
      "<tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";
  const std::string body = sandbox.last_request();
  // P_XML is sent without percent-encoding, while the certificate's space and the link URI are
  // encoded; P_TAG is empty.
  EXPECT_EQ("P_FUNCAO=statusServicoNFCe&P_XML=" + consStatServ +
                "&P_CERTIFICADO=DEMO%20A1&P_SGESTADO=SP&P_IBGEESTADO=35&P_AMBIENTE=2&P_VERSAOXML=4.00"
                "&P_VERSAOQR=2&P_TIPOEMISSAO=1"
                "&P_LINKURI=https%3A%2F%2Fhomologacao.nfce.fazenda.sp.gov.br%2Fws%2FNFeStatusServico4.asmx"
                "&P_TAG=",
            body);
  ASSERT_EQ(1u, messages.size());
  // The text is "Status SEFAZ " + state + ": " + cStat " - " xMotivo, and the detail holds the
  // whole answer.
  EXPECT_EQ("Status SEFAZ SP: 107 - Servico em Operacao", messages[0].texto);
  EXPECT_NE(std::string::npos, messages[0].detalhe.find("<retConsStatServ")) << messages[0].detalhe;
  EXPECT_EQ("S", messages[0].flag1);
  EXPECT_EQ("N", messages[0].flag2);
  EXPECT_EQ(0, messages[0].tipo);
  // After a successful status call the module is destroyed.
  EXPECT_EQ(nullptr, rdmFuncoesNFCe);

  KOR_REQUIRE_SCHEMA("nfe/consStatServ_v4.00.xsd");
  // form_value extracts the P_XML field from the form body so the request can be validated against
  // the schema.
  EXPECT_EQ("", test::schema_errors(form_value(body, "P_XML"), "nfe/consStatServ_v4.00.xsd"));
}

TEST_F(ServiceStatus, FailuresReturnFalseWithTheGatewayClientsMessageOnly) {
  test::SandboxProcess sandbox;
  struct Case {
    const char* fault;
    const char* timeout;
  } cases[] = {{"notxml", "10"}, {"http500", "10"}, {"truncated", "10"}, {"delay", "1"}, {"refused", "10"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    messages.clear();
    if (std::string(c.fault) == "refused") {
      // refused must stay last: once stopped, the sandbox is not restarted for this test.
      sandbox.stop();
    } else {
      sandbox.set_fault(c.fault, 1, 2500);
    }
    EXPECT_FALSE(status(sandbox.url(), c.timeout));
    ASSERT_EQ(1u, messages.size());
    // The only message is the gateway client's exception, with the prefix at position 0, and
    // nothing from the status itself.
    EXPECT_EQ(0u, messages[0].texto.find("Exception conectaNFCeService: ")) << messages[0].texto;
    EXPECT_EQ(3, messages[0].tipo);
    EXPECT_EQ(nullptr, rdmFuncoesNFCe) << "destroyed on every path";
  }
}

TEST_F(ServiceStatus, DateCheckComparesTheRegistersDayWithTheAuthoritys) {
  test::SandboxProcess sandbox;
  set_clock_for_tests(register_clock);
  struct Case {
    const char* dhRecbto;
    DateTime caixa;
    // For example, 23:59:58 on the 7th against a register at 00:00:30 on the 8th is a different
    // day, even though only seconds apart. The last case is the same instant as 23:00 at -03:00,
    // yet it still counts as another day, because the day is taken as written in dhRecbto.
    bool same_day;
  } cases[] = {
      {"2026-12-07T23:59:58-03:00", {2026, 12, 8, 0, 0, 30}, false},
      {"2026-12-07T23:59:58-03:00", {2026, 12, 7, 23, 59, 59}, true},
      {"2026-12-08T00:00:01-03:00", {2026, 12, 7, 23, 59, 50}, false},
      {"2026-12-08T00:00:01-03:00", {2026, 12, 8, 0, 0, 5}, true},
      {"2027-01-01T00:00:00-02:00", {2026, 12, 31, 23, 0, 0}, false},
  };
  TrdmFuncoesNFCe* module = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dhRecbto) + " at " + c.caixa.iso());
    sandbox.set_clock(c.dhRecbto);
    register_now = c.caixa;
    EXPECT_EQ(c.same_day, date_check(sandbox.url()));
    // Neither a match nor a mismatch produces a message.
    EXPECT_TRUE(messages.empty());
    ASSERT_NE(nullptr, rdmFuncoesNFCe);
    if (!module) module = rdmFuncoesNFCe.get();
    // Unlike status, the date check keeps the same module across calls.
    EXPECT_EQ(module, rdmFuncoesNFCe.get()) << "the module is kept";
  }
}

TEST_F(ServiceStatus, DateCheckWithoutAnAnswerWarnsAndPasses) {
  test::SandboxProcess sandbox;
  // A body that is not XML, a stopped sandbox and an empty URL each count as no answer. Each one
  // warns once and still returns true.
  sandbox.set_fault("notxml", 1);
  EXPECT_TRUE(date_check(sandbox.url()));
  sandbox.stop();
  EXPECT_TRUE(date_check(sandbox.url()));
  EXPECT_TRUE(date_check(""));
  ASSERT_EQ(3u, messages.size());
  for (const auto& m : messages) {
    EXPECT_EQ(kAtencao, m.texto);
    EXPECT_EQ("N", m.flag1);
    EXPECT_EQ(0, m.tipo);
  }
}

TEST_F(ServiceStatus, DateCheckIgnoresAnAnswerWithoutADate) {
  test::SandboxProcess sandbox;
  EXPECT_TRUE(date_check(sandbox.url(), "10", "7")) << "the sandbox answers <erro> for environment 7";
  // An answer without a date passes silently, unlike no answer at all, which warns.
  EXPECT_TRUE(messages.empty());
}

TEST_F(ServiceStatus, ServerDateFallsBackToTheRegistersClockAtMinusThree) {
  set_clock_for_tests(register_clock);
  register_now = {2026, 12, 7, 23, 59, 58};
  // The directory does not exist, so the database cannot be opened and the register's clock is
  // used instead.
  set_connection_string("sqlite3://db=" + (base.path() / "missing" / "host.db").string());
  char* data = getDataEmissNFCe();
  ASSERT_NE(nullptr, data);
  EXPECT_STREQ("2026-12-07T23:59:58-03:00", data);
  // The string returned by the entry point is released through the package's own FreeMemAndNil.
  FreeMemAndNil(reinterpret_cast<void**>(&data), 0);
  EXPECT_NE(nullptr, rdmFuncoesNFCe) << "the module is kept";
}

// ---- The server's clock with its real offset, per database and time zone ----

// '9' a digit, 'S' a sign, anything else itself.
bool has_form(const std::string& text, const std::string& form) {
  // For example, "2026-12-07T23:59:58-03:00" has the form "9999-99-99T99:99:99S99:99". The lengths
  // must be equal before any character is compared.
  if (text.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    const char c = text[i];
    const bool ok = form[i] == '9' ? c >= '0' && c <= '9' : form[i] == 'S' ? c == '+' || c == '-' : c == form[i];
    if (!ok) return false;
  }
  return true;
}

class ServerDate : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    for (const char* name : {"TZ", "PGTZ"})
      if (const char* v = std::getenv(name)) saved_[name] = v;
    set_connection_string(db.connection_string());
    set_base_dir(base.path());
  }
  void TearDown() override {
    destroy_rdmFuncoesNFCe();
    for (const char* name : {"TZ", "PGTZ"}) {
      // A variable that was absent before the test is unset again, not set to an empty value.
      if (saved_.count(name)) setenv(name, saved_[name].c_str(), 1);
      else unsetenv(name);
    }
    // tzset makes the process's local-time functions use the restored TZ.
    tzset();
    set_connection_string("");
    set_base_dir({});
  }
  test::TestDatabase db{GetParam()};
  test::TempDir base;
  std::map<std::string, std::string> saved_;
};

TEST_P(ServerDate, HasTheServersRealOffset) {
  struct Zone {
    const char* tz;
    const char* offset;
    int minutes;
  } zones[] = {{"America/Sao_Paulo", "-03:00", -180}, {"America/Manaus", "-04:00", -240},
               {"Asia/Kolkata", "+05:30", 330}, {"UTC", "+00:00", 0}};
  for (const auto& z : zones) {
    SCOPED_TRACE(z.tz);
    setenv("TZ", z.tz, 1);
    setenv("PGTZ", z.tz, 1);  // the PostgreSQL session's zone
    tzset();
    destroy_rdmFuncoesNFCe();
    // Destroying the module and closing idle sessions forces a new connection, which picks up the
    // new zone.
    close_idle_sessions();  // a new connection in the new zone
    char* raw = getDataEmissNFCe();
    ASSERT_NE(nullptr, raw);
    const std::string data = raw;
    FreeMemAndNil(reinterpret_cast<void**>(&raw), 0);
    // 25 characters: 19 for the date and time, and 6 for the offset.
    ASSERT_EQ(25u, data.size()) << data;
    EXPECT_TRUE(has_form(data, "9999-99-99T99:99:99S99:99")) << data;
    EXPECT_EQ(z.offset, data.substr(19)) << data;
    // The local time less the offset is now in UTC.
    std::tm tm{};
    ASSERT_NE(nullptr, strptime(data.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) << data;
    // timegm reads the local part as if it were UTC, and subtracting the offset gives the true UTC
    // time. For example, 10:00:00+05:30 gives 10:00 minus 330 minutes, which is 04:30 UTC.
    const long utc = static_cast<long>(timegm(&tm)) - z.minutes * 60L;
    // The result must be within 5 seconds of the test process's own clock.
    EXPECT_LE(std::labs(utc - static_cast<long>(std::time(nullptr))), 5L) << data;
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, ServerDate, ::testing::ValuesIn(test::database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor
