/*
 * Sets up each report test with a fresh database and base folder and with the operator messages
 * captured. SetUp points the host settings at that database and folder, routes messages into a
 * process-wide list, rebuilds the module, and aims branch 0001 at the one sandbox shared by the
 * suite. TearDown drops the module before it clears the settings. The helpers write and read
 * REDUCAOZ rows of branch 0001, register 001, so tests can prepare days and check their status,
 * receipt and observation. Signature checks run the external xmlsec1 against the sandbox's
 * certificate.
 */
#include "report_fixture.h"

#include <cstdlib>
#include <fstream>

#include "hostlib/settings.h"
#include "include/kor94000.h"

namespace kor::test {
namespace {

// Matches the host's message callback but keeps only the text, the type and the first extra. The
// other arguments are ignored.
void capture(void*, const char* texto, const char*, const char*, const char*, int tipo, const char* extra1,
             const char*) {
  messages().push_back({texto, tipo, extra1});
}

}  // namespace

std::vector<Message>& messages() {
  // A function-local static that lives across tests. SetUp clears it, so each test sees only its
  // own messages.
  static std::vector<Message> shown;
  return shown;
}

SandboxProcess& report_sandbox() {
  // Started on first use and kept for the whole process. Tests that set a decision on it therefore
  // affect later queries.
  static SandboxProcess sandbox({"--report-wait-queries", "1"});
  return sandbox;
}

void ReportTest::SetUp() {
  set_connection_string(db.connection_string());
  set_base_dir(base.path());
  // The handler is installed before the list is cleared, so messages from the module's
  // construction below are kept.
  kor94000_set_message_handler(capture, nullptr, nullptr);
  messages().clear();
  // Dropping the previous module before ensure_rdmXmlPafEcf gives each test a module built against
  // its own database and folder.
  rdmXmlPafEcf.reset();
  m = &ensure_rdmXmlPafEcf();
  // This comes last because point_branch_at writes through `m`.
  point_branch_at(report_sandbox().url());
}

void ReportTest::TearDown() {
  // The module is released while the connection string is still set.
  rdmXmlPafEcf.reset();
  kor94000_set_message_handler(nullptr, nullptr, nullptr);
  set_connection_string("");
  set_base_dir({});
}

void ReportTest::point_branch_at(const std::string& url) {
  // Besides the gateway URL, a fixed authority address is written to WSXMLFISCO.
  db.db().execute({"upd", {.all = "UPDATE PARAVEND SET CDURLWSNFC = :P_URL, WSXMLFISCO = :P_WS WHERE CDFILIAL = '0001'"}},
                  {{"P_URL", url}, {"P_WS", std::string("https://fisco.example/ws/bloco-x")}});
  // Reloading PARAVEND into the module is needed, or it keeps the URL it read when it was built.
  m->cdsParaVend = m->getParaVend("0001");
}

void ReportTest::insert_reducaoz(const std::string& data, const char* status, const char* recibo) {
  // A null pointer becomes SQL NULL, not an empty string, so a test can tell an unsent day from
  // one stored empty.
  auto text = [](const char* v) -> Param { return v ? Param(std::string(v)) : Param(Null{}); };
  db.db().execute({"ins", {.all = "INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRSERIEREDZ, IDENVIOXMLREDZ, "
                                  "DSRECIBOXMLREDZ) VALUES ('0001', '001', :P_DT, :P_SERIE, :P_ST, :P_REC)"}},
                  {{"P_DT", DateTime::from_text(data)}, {"P_SERIE", std::string(kSerie)},
                   {"P_ST", text(status)}, {"P_REC", text(recibo)}});
}

void ReportTest::insert_reducaoz_days_ago(int days, const char* status, const char* recibo) {
  // The day is computed with the database's own clock and dialect, at midnight. With days = 3,
  // SQLite takes the local date minus 3 days as 'YYYY-MM-DD 00:00:00', and PostgreSQL subtracts 3
  // from today's date.
  db.db().execute({"ins", {.sqlite = "INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRSERIEREDZ, IDENVIOXMLREDZ, "
                                     "DSRECIBOXMLREDZ) VALUES ('0001', '001', datetime(date('now', 'localtime', "
                                     "'-' || :P_D || ' days')), :P_SERIE, :P_ST, :P_REC)",
                           .postgresql = "INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRSERIEREDZ, "
                                         "IDENVIOXMLREDZ, DSRECIBOXMLREDZ) VALUES ('0001', '001', "
                                         "CAST(LOCALTIMESTAMP AS DATE) - CAST(:P_D AS INTEGER), :P_SERIE, :P_ST, :P_REC)"}},
                  {{"P_D", static_cast<long long>(days)}, {"P_SERIE", std::string(kSerie)},
                   {"P_ST", status ? Param(std::string(status)) : Param(Null{})},
                   {"P_REC", recibo ? Param(std::string(recibo)) : Param(Null{})}});
}

ReportTest::Row ReportTest::reducaoz(const std::string& data) {
  Rowset r = db.db().query({"sel", {.all = "SELECT IDENVIOXMLREDZ, DSRECIBOXMLREDZ, DSOBSRECXMLREDZ FROM REDUCAOZ "
                                           "WHERE CDFILIAL = '0001' AND CDCAIXA = '001' AND DTREDUCAOZ = :P_DT"}},
                           {{"P_DT", DateTime::from_text(data)}});
  // "<no row>" is returned as the status so that a missing day differs from a row whose status is
  // empty.
  if (r.eof()) return {"<no row>", "", ""};
  return {r.text("IDENVIOXMLREDZ"), r.text("DSRECIBOXMLREDZ"), r.text("DSOBSRECXMLREDZ")};
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // If the file cannot be opened, the iterator range is empty and the result is "".
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string xmlsec1_problem(const std::string& signed_xml, const SandboxProcess& sandbox) {
  // KOR_XMLSEC1 is fixed when the tests are built. An empty value means xmlsec1 is unavailable,
  // and the check reports "skip".
  const std::string xmlsec1 = KOR_XMLSEC1;
  if (xmlsec1.empty()) return "skip";
  TempDir dir;
  const auto file = dir.path() / "signed.xml";
  std::ofstream(file) << signed_xml;
  const std::string out = (dir.path() / "out.txt").string();
  // The paths are single-quoted for the shell, and stdout and stderr both go to out.txt so that a
  // failure can return the tool's own explanation.
  const std::string cmd = xmlsec1 + " --verify --trusted-pem '" + sandbox.certificate_path().string() + "' '" +
                          file.string() + "' > '" + out + "' 2>&1";
  // Exit status 0 means the signature verified against the sandbox's certificate.
  if (std::system(cmd.c_str()) == 0) return "";
  std::ifstream in(out);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kor::test
