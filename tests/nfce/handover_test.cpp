// The country hand-over at the start of NFCeOnline, through the C entry point on each database:
// outlets issuing through a foreign provider or service invoices leave the NFC-e path before
// any NFC-e request, with the out strings and the sale's NFC-e columns as they were.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/settings.h"
#include "include/kor94000.h"
#include "nfce/issuing_fixture.h"
#include "package/modules.h"

namespace kor::test {
namespace {

class Handover : public IssuingTest {
 public:
  void SetUp() override {
    IssuingTest::SetUp();
    set_ca_file(sandbox->signature_ca_path());
    exec("UPDATE PARAVEND SET DSURLWSFACELE = '" + sandbox->signature_url() + "', DSTOKENSIGNA = '" +
         SandboxProcess::signature_authorization() + "' WHERE CDFILIAL = '0301'");
  }
  void TearDown() override {
    set_ca_file({});
    IssuingTest::TearDown();
  }

  // NFCeOnline for any branch's sale 0000000001; the out strings start as a marker.
  Issued issue_at(const std::string& branch) {
    static char marker[] = "untouched";
    char* outs[3] = {marker, marker, marker};
    Issued r;
    r.result = NFCeOnline(&outs[0], &outs[1], &outs[2], branch.c_str(), "001", kDemoSale);
    r.assigned = outs[0] != marker || outs[1] != marker || outs[2] != marker;
    if (r.assigned)
      for (char*& p : outs)
        if (p != marker) FreeMemAndNil(reinterpret_cast<void**>(&p), 0);
    EXPECT_EQ(rdmFuncoesNFCe, nullptr) << "NFCeOnline destroys the module";
    return r;
  }
  // The sale's whole row as text, nulls marked.
  std::vector<std::string> row(const std::string& branch) {
    const std::string sql = "SELECT * FROM VENDA WHERE CDFILIAL = '" + branch +
                            "' AND CDCAIXA = '001' AND NRSEQVENDA = '0000000001'";
    const Query q{"test query", {.all = sql.c_str()}};
    Rowset r = db().query(q);
    std::vector<std::string> out;
    for (size_t i = 0; i < r.columns().size(); ++i)
      out.push_back(r.columns()[i] + "=" + (r.is_null(static_cast<int>(i)) ? "<null>" : r.text(static_cast<int>(i))));
    return out;
  }
  std::string status(const std::string& branch) {
    const std::string sql = "SELECT IDSTATUSNFCE FROM VENDA WHERE CDFILIAL = '" + branch +
                            "' AND CDCAIXA = '001' AND NRSEQVENDA = '0000000001'";
    const Query q{"test query", {.all = sql.c_str()}};
    return db().query(q).text("IDSTATUSNFCE");
  }
  bool gateway_saw(const std::string& text) const { return sandbox->log().find(text) != std::string::npos; }
};

bool is_nfce_request(const std::string& funcao) { return funcao == "assinaStrCert" || funcao == "transmiteNFCe"; }

TEST_P(Handover, EachBranchTakesItsPath) {
  // A Chilean path is taken when the call reached that provider's address on the sandbox.
  struct Case {
    const char* name;
    const char* branch;
    const char* paravend;  // assignments for the branch's PARAVEND row
    const char* provider;  // the gateway path DSURLWSFACELE of the Chilean branch names
    std::function<bool(Handover&, const Issued&)> took_its_path;
    // (each case's own sale: 0301 and CL01 keep theirs, 0001 is the NFC-e demo sale)
    bool nfce_flow;
  } cases[] = {
      {"provider wins over service invoices", "0301", "IDUTLNFSVENCONS = 'S'", "facele",
       [](Handover& t, const Issued& r) {
         return r.result && t.sandbox->signature_request_count() == 3 && t.status("0301") == "A";
       },
       false},
      {"no selector goes to Facele", "CL01", "IDINTBOLETCHILE = NULL, IDUTLNFSVENCONS = 'S'", "facele",
       [](Handover& t, const Issued&) {
         return t.gateway_saw("POST /facele");
       },
       false},
      {"selector 2 goes to Febos", "CL01", "IDINTBOLETCHILE = '2'", "febos",
       [](Handover& t, const Issued&) { return t.gateway_saw("POST /febos"); },
       false},
      {"service invoices", "0001", "IDUTLNFSVENCONS = 'S'", "facele",
       [](Handover& t, const Issued& r) {
         return r.result && t.sandbox->request_count() == 0 && t.sandbox->signature_request_count() == 0;
       },
       false},
      {"neither flag", "0001", "IDUTLNFSVENCONS = 'N'", "facele",
       [](Handover& t, const Issued& r) {
         return r.result && r.assigned &&
                t.gateway_functions() == std::vector<std::string>{"assinaStrCert", "transmiteNFCe"};
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on a fresh sandbox, with both branches as the demo has them.
    sandbox = std::make_unique<SandboxProcess>();
    const std::string gateway = sandbox->url().substr(0, sandbox->url().rfind('/'));
    exec("UPDATE PARAVEND SET CDURLWSNFC = '" + sandbox->url() + "', NRTIMEOUTNFCE = '5', IDUTLINTFACELE = 'N', "
         "IDINTBOLETCHILE = NULL, IDUTLNFSVENCONS = 'N' WHERE CDFILIAL = '0001'");
    exec("UPDATE PARAVEND SET IDUTLINTFACELE = 'S', IDINTBOLETCHILE = '1', IDUTLNFSVENCONS = 'N', DSURLWSFACELE = '" +
         gateway + "/" + c.provider + "' WHERE CDFILIAL = 'CL01'");
    exec("UPDATE PARAVEND SET IDUTLINTFACELE = 'S', IDINTBOLETCHILE = '3', IDUTLNFSVENCONS = 'N', DSURLWSFACELE = '" +
         sandbox->signature_url() + "' WHERE CDFILIAL = '0301'");
    exec(std::string("UPDATE PARAVEND SET ") + c.paravend + " WHERE CDFILIAL = '" + c.branch + "'");
    set_ca_file(sandbox->signature_ca_path());
    messages.clear();

    const auto before = row("0001");
    const Issued r = issue_at(c.branch);
    EXPECT_TRUE(c.took_its_path(*this, r)) << "result " << r.result << ", messages " << messages.size()
                                           << (messages.empty() ? "" : ": " + messages.back().texto);
    if (c.nfce_flow) continue;
    EXPECT_FALSE(r.assigned) << "the out strings are not assigned";
    for (const auto& funcao : gateway_functions()) EXPECT_FALSE(is_nfce_request(funcao)) << funcao;
    // The NFC-e demo sale is untouched (the exchanges write their own sales' outcome).
    EXPECT_EQ(row("0001"), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, Handover, ::testing::ValuesIn(database_backends()));

}  // namespace
}  // namespace kor::test
