/*
 * Runs each NFC-e issuing test against its own database, base directory and gateway sandbox, and
 * collects operator messages and dialogs into the running fixture through a file-level pointer.
 * SetUp must run first: it sets that pointer, the connection string and the gateway address every
 * PARAVEND row uses. The helpers then run SQL, read the demo branch's VENDA rows, call NFCeOnline
 * and free its out strings, clone the demo sale under a fresh key, and read back the functions the
 * sandbox served.
 */
#include "nfce/issuing_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hostlib/messages.h"
#include "hostlib/settings.h"
#include "include/kor94000.h"
#include "nfce/access_key.h"
#include "package/modules.h"

namespace kor::test {

namespace fs = std::filesystem;

namespace {

// The fixture between its SetUp and TearDown; while it is null, both callbacks drop what they
// receive.
IssuingTest* current = nullptr;

// Null texts are stored as empty strings, so a message without detail still records its type.
void capture(void*, const char* texto, const char* detalhe, const char*, const char*, int tipo, const char*,
             const char*) {
  if (current) current->messages.push_back({texto ? texto : "", detalhe ? detalhe : "", tipo});
}
void capture_dialog(void*, const char* texto) {
  if (current) current->dialogs.emplace_back(texto ? texto : "");
}

}  // namespace

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The database comes from the test parameter, and the constructor arguments are passed to the
// sandbox.
IssuingTest::IssuingTest(std::vector<std::string> sandbox_args)
    : database(std::make_unique<TestDatabase>(GetParam())),
      sandbox(std::make_unique<SandboxProcess>(std::move(sandbox_args))) {}

void IssuingTest::SetUp() {
  current = this;
  // Destroys any module left from an earlier test before the new settings are installed.
  destroy_rdmFuncoesNFCe();
  set_message_handler(capture, capture_dialog, nullptr);
  set_connection_string(database->connection_string());
  set_base_dir(base.path());
  // Every PARAVEND row, of every branch, is pointed at this sandbox with a 5-second time-out.
  exec("UPDATE PARAVEND SET CDURLWSNFC = '" + sandbox->url() + "', NRTIMEOUTNFCE = '5'");
}

void IssuingTest::TearDown() {
  destroy_rdmFuncoesNFCe();
  set_message_handler(nullptr, nullptr, nullptr);
  set_connection_string("");
  set_base_dir({});
  current = nullptr;
}

void IssuingTest::exec(const std::string& sql) {
  const Query q{"test statement", {.all = sql.c_str()}};
  db().execute(q);
}

// Fixed to branch 0001 and register 001; throws unless exactly one row matches.
Rowset IssuingTest::venda(const std::string& columns, const std::string& sale) {
  const std::string sql = "SELECT " + columns +
                          " FROM VENDA WHERE CDFILIAL = '0001' AND CDCAIXA = '001' AND NRSEQVENDA = '" + sale + "'";
  const Query q{"test query", {.all = sql.c_str()}};
  Rowset r = db().query(q);
  if (r.size() != 1) throw std::runtime_error("no sale " + sale);
  return r;
}

std::string IssuingTest::column(const std::string& name, const std::string& sale) {
  return venda(name, sale).text(name);
}

// Out strings are detected by comparing pointers with the marker; all three must change together.
// Assigned strings are copied into Issued and then released with FreeMemAndNil.
Issued IssuingTest::issue(const std::string& sale) {
  static char marker[] = "untouched";
  char* outs[3] = {marker, marker, marker};
  Issued r;
  r.result = NFCeOnline(&outs[0], &outs[1], &outs[2], "0001", "001", sale.c_str());
  r.assigned = outs[0] != marker;
  EXPECT_EQ(outs[1] != marker, r.assigned) << "the out strings are set together";
  EXPECT_EQ(outs[2] != marker, r.assigned) << "the out strings are set together";
  if (r.assigned) {
    r.chave = outs[0], r.link = outs[1], r.retorno = outs[2];
    for (char*& p : outs) FreeMemAndNil(reinterpret_cast<void**>(&p), 0);
  }
  EXPECT_EQ(rdmFuncoesNFCe, nullptr) << "NFCeOnline destroys the module";
  return r;
}

// number 2 gives seq "0000001002". Each statement of sale.sql gets only the parameters it names.
// NRLANCTONFCE is the emission's day (characters 8 and 9, "10" for "2026-12-10 ...") followed by
// the 8 key characters from offset 35.
std::string IssuingTest::add_sale(int number, const std::string& emission) {
  char seq[16];
  std::snprintf(seq, sizeof seq, "%010d", 1000 + number);
  const std::string sql = read_text(db_source_dir() / "demo" / "sale.sql");
  for (const std::string& statement : split_script(sql)) {
    const Query q{"sale.sql", {.all = statement.c_str()}};
    Params params;
    if (statement.find(":P_NRSEQVENDA") != std::string::npos) params.emplace_back("P_NRSEQVENDA", std::string(seq));
    if (statement.find(":P_NRNOTAFISCALCE") != std::string::npos)
      params.emplace_back("P_NRNOTAFISCALCE", static_cast<long long>(number));
    if (statement.find(":P_DTVENDA") != std::string::npos) params.emplace_back("P_DTVENDA", emission);
    db().execute(q, params);
  }
  const std::string key = gerarChaveAcessoNFCe("35", "34587219000150", "001", std::to_string(number), "1", "",
                                               DateTime::from_text(emission));
  exec("UPDATE VENDA SET NRACESSONFCE = '" + key + "', NRLANCTONFCE = '" + emission.substr(8, 2) + key.substr(35, 8) +
       "' WHERE NRSEQVENDA = '" + seq + "'");
  return seq;
}

// The folder name uses now(), the host clock, not the sale's emission date.
fs::path IssuingTest::folder() const {
  return base.path() / "Dados" / "XML_NFCe" / ("0001-001-" + now().format("yyyy-mm-dd"));
}

std::vector<std::string> IssuingTest::gateway_functions() const {
  std::vector<std::string> out;
  std::istringstream in(sandbox->log());
  std::string line;
  while (std::getline(in, line)) {
    const size_t p = line.find(" P_FUNCAO=");
    if (p == std::string::npos) continue;
    // 10 is the length of " P_FUNCAO="; when no space follows the name, find returns npos and
    // substr takes the rest of the line.
    const size_t start = p + 10;
    out.push_back(line.substr(start, line.find(' ', start) - start));
  }
  return out;
}

}  // namespace kor::test
