// Bad input over the whole of NFCeOnline, on each database: the gateway refuses, times out or
// answers HTTP 500 at the signature, the transmission and the QR signature; answers that are
// not XML, carry no protocol, a protocol for another key or two protocols; a database that
// fails between the calls. Whatever happens, the sale ends authorised or re-keyed for
// contingency with its document stored, and no other sale is touched.
//
// A proxy in front of the sandbox counts the gateway requests of the call (0: the signature,
// 1: the transmission, 2: the contingency signature, 3: the QR signature) and injects the
// fault at one of them.
#include <httplib.h>
#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "nfce/issuing_fixture.h"
#include "support/form_body.h"

namespace kor::test {
namespace {

enum class Fault { none, refusal, timeout, http500, notxml, rewrite, database };

const char* const kRefusal =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><erro><cStat>999</cStat>"
    "<xMotivo>Certificado digital indisponivel no gateway</xMotivo></erro>";

class GatewayProxy {
 public:
  explicit GatewayProxy(const std::string& sandbox_url) {
    const auto slash = sandbox_url.find('/', 7);
    upstream_host_ = sandbox_url.substr(7, sandbox_url.rfind(':') - 7);
    upstream_port_ = std::stoi(sandbox_url.substr(sandbox_url.rfind(':') + 1, slash - sandbox_url.rfind(':') - 1));
    upstream_path_ = sandbox_url.substr(slash);
    server_.Post(".*", [this](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
      std::string body;
      read([&](const char* data, size_t n) {
        body.append(data, n);
        return true;
      });
      handle(body, res);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~GatewayProxy() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/kor-gateway"; }

  int at = -1;  // the request (of this call) that gets the fault
  Fault fault = Fault::none;
  std::function<std::string(std::string)> rewrite;  // the sandbox's answer changed
  std::function<void()> before_answer;              // run before the faulty request is answered
  std::vector<std::string> functions;               // P_FUNCAO of each request, in order

 private:
  void handle(const std::string& body, httplib::Response& res) {
    int index;
    {
      std::lock_guard<std::mutex> lock(m_);
      index = static_cast<int>(functions.size());
      functions.push_back(form_value(body, "P_FUNCAO"));
    }
    const bool faulty = index == at;
    if (faulty && before_answer) before_answer();
    if (faulty && fault == Fault::timeout) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the gateway's time-out is 1 s
      res.set_content("<late/>", "application/xml");
      return;
    }
    if (faulty && fault == Fault::http500) {
      res.status = 500;
      res.set_content("Erro interno", "text/plain");
      return;
    }
    if (faulty && fault == Fault::notxml) {
      res.set_content("Gateway fora do ar", "text/plain");
      return;
    }
    if (faulty && fault == Fault::refusal) {
      res.set_content(kRefusal, "application/xml");
      return;
    }
    httplib::Client client(upstream_host_, upstream_port_);
    client.set_read_timeout(10);
    auto answer = client.Post(upstream_path_, body, "application/x-www-form-urlencoded");
    if (!answer) {
      res.status = 502;
      return;
    }
    std::string text = answer->body;
    if (faulty && fault == Fault::rewrite) text = rewrite(text);
    res.status = answer->status;
    res.set_content(text, "application/xml");
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string upstream_host_, upstream_path_;
  int upstream_port_ = 0;
  std::mutex m_;
};

// The answer's protNFe element as text, and the answer without it / with it twice.
std::string prot_of(const std::string& answer) {
  const size_t a = answer.find("<protNFe"), b = answer.find("</protNFe>");
  return answer.substr(a, b + 10 - a);
}
std::string without_protocol(std::string answer) {
  const std::string prot = prot_of(answer);
  answer.erase(answer.find(prot), prot.size());
  return answer;
}
std::string two_protocols(std::string answer) {
  const std::string prot = prot_of(answer);
  answer.insert(answer.find(prot), prot);
  return answer;
}

const char* const kOtherKey = "35261234587219000150650010000009021000090216";  // another sale

class FaultTable : public IssuingTest {
 protected:
  void SetUp() override {
    IssuingTest::SetUp();
    proxy = std::make_unique<GatewayProxy>(sandbox->url());
    exec("UPDATE PARAVEND SET CDURLWSNFC = '" + proxy->url() + "', NRTIMEOUTNFCE = '1'");
    // A sale that no answer to the demo sale may touch.
    other = add_sale(902, "2026-12-10 13:00:00");
    exec(std::string("UPDATE VENDA SET NRACESSONFCE = '") + kOtherKey + "' WHERE NRSEQVENDA = '" + other + "'");
  }
  void TearDown() override {
    proxy.reset();
    IssuingTest::TearDown();
  }
  // The sale is the host's to act on: re-keyed for contingency with the returned key, and its
  // document stored (in the row and as the key's file).
  void expect_contingency(const Issued& r, const char* valid) {
    ASSERT_TRUE(r.assigned);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.retorno, "CONTIGENCIA");
    ASSERT_EQ(r.chave.size(), 44u);
    EXPECT_EQ(r.chave[34], '9');
    Rowset v = venda("NRACESSONFCE, DSARQXMLNFCE, IDXMLVALIDNFCE, DSQRCODENFCE");
    EXPECT_EQ(v.text("NRACESSONFCE"), r.chave);
    EXPECT_EQ(v.text("IDXMLVALIDNFCE"), valid);
    const std::string doc = v.text("DSARQXMLNFCE");
    EXPECT_NE(doc.find("Id=\"NFe" + r.chave + "\""), std::string::npos) << doc.substr(0, 300);
    pugi::xml_document parsed;
    EXPECT_TRUE(parsed.load_string(doc.c_str())) << "the stored document is XML";
    EXPECT_EQ(doc, read_text(folder() / ("NFCe" + r.chave + ".xml")));
    EXPECT_EQ(v.text("DSQRCODENFCE"), r.link);
  }
  void expect_other_sale_untouched() {
    Rowset o = venda("NRACESSONFCE, IDSTATUSNFCE, NRPROTOCOLONFCE, DSARQXMLNFCE", other);
    EXPECT_EQ(o.text("NRACESSONFCE"), kOtherKey);
    EXPECT_TRUE(o.is_null("IDSTATUSNFCE"));
    EXPECT_TRUE(o.is_null("NRPROTOCOLONFCE"));
    EXPECT_TRUE(o.is_null("DSARQXMLNFCE"));
  }
  std::unique_ptr<GatewayProxy> proxy;
  std::string other;
};

TEST_P(FaultTable, EveryFaultEndsInContingencyWithTheDocumentStored) {
  struct Case {
    const char* name;
    int at;
    Fault fault;
    std::function<std::string(std::string)> rewrite;
    const char* qr_version;
    const char* status;  // IDSTATUSNFCE afterwards; nullptr: never written
    const char* valid;   // IDXMLVALIDNFCE
  };
  const auto other_key = [](std::string a) {
    const size_t p = a.find("<chNFe>") + 7;
    return a.replace(p, 44, kOtherKey);
  };
  const Case cases[] = {
      // The gateway's refusal is an answer: the unsigned document goes and is refused, the
      // contingency document is signed.
      {"signature: gateway refuses", 0, Fault::refusal, {}, "2", "R", "S"},
      // A failed request stops every later one of the call: the contingency document goes unsigned.
      {"signature: time-out", 0, Fault::timeout, {}, "2", nullptr, "N"},
      {"signature: HTTP 500", 0, Fault::http500, {}, "2", nullptr, "N"},
      {"transmission: time-out", 1, Fault::timeout, {}, "2", nullptr, "N"},
      {"transmission: HTTP 500", 1, Fault::http500, {}, "2", nullptr, "N"},
      {"transmission: answer not XML", 1, Fault::notxml, {}, "2", nullptr, "N"},
      // A well-formed answer that is no decision on this sale: contingency, signed.
      {"transmission: gateway refuses", 1, Fault::refusal, {}, "2", nullptr, "S"},
      {"transmission: protocol for another key", 1, Fault::rewrite, other_key, "2", nullptr, "S"},
      {"transmission: two protocols", 1, Fault::rewrite, two_protocols, "2", nullptr, "S"},
      {"transmission: no protocol", 1, Fault::rewrite, without_protocol, "2", "R", "S"},
      // Denied, then the version-3 contingency link cannot be signed: stored without it.
      {"QR signature: gateway refuses", 3, Fault::refusal, {}, "3", "D", "N"},
      {"QR signature: time-out", 3, Fault::timeout, {}, "3", "D", "N"},
      {"QR signature: HTTP 500", 3, Fault::http500, {}, "3", "D", "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec(std::string("UPDATE VENDA SET NRACESSONFCE = '") + kDemoKey +
         "', NRLANCTONFCE = '1047281935', IDSTATUSNFCE = NULL, DSARQXMLNFCE = NULL, DSQRCODENFCE = NULL, "
         "IDXMLVALIDNFCE = NULL WHERE NRSEQVENDA = '" + kDemoSale + "'");
    exec(std::string("UPDATE PARAVEND SET CDVERSAOQRCNFCE = '") + c.qr_version + "'");
    if (c.at == 3) sandbox->set_decision("cStat=110&count=1");
    proxy->functions.clear();
    proxy->at = c.at, proxy->fault = c.fault, proxy->rewrite = c.rewrite;
    const Issued r = issue();
    ASSERT_GT(static_cast<int>(proxy->functions.size()), c.at) << "the fault was reached";
    expect_contingency(r, c.valid);
    if (c.status)
      EXPECT_EQ(column("IDSTATUSNFCE"), c.status);
    else
      EXPECT_TRUE(venda("IDSTATUSNFCE").is_null("IDSTATUSNFCE"));
    expect_other_sale_untouched();
  }
}

TEST_P(FaultTable, ConnectionRefusedFromTheStart) {
  proxy.reset();  // nothing listens on its port any more
  const Issued r = issue();
  expect_contingency(r, "N");
  EXPECT_TRUE(venda("IDSTATUSNFCE").is_null("IDSTATUSNFCE"));
}

TEST_P(FaultTable, DatabaseFailingBetweenTheCallsLeavesTheSaleToIssueAgain) {
  // From the transmission on, VENDA refuses every change until the database is mended.
  const bool pg = GetParam() == "postgresql";
  if (pg)
    exec("CREATE FUNCTION kor_falha_simulada() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'falha simulada'; "
         "END $$ LANGUAGE plpgsql");
  const std::string conn = database->connection_string();
  proxy->at = 1;
  proxy->before_answer = [conn, pg] {
    Connection c;
    c.connection_string = conn;
    const Query q{"break", {.all = pg ? "CREATE TRIGGER kor_falha BEFORE UPDATE ON VENDA FOR EACH ROW "
                                        "EXECUTE FUNCTION kor_falha_simulada()"
                                      : "CREATE TRIGGER kor_falha BEFORE UPDATE ON VENDA "
                                        "BEGIN SELECT RAISE(ABORT, 'falha simulada'); END"}};
    c.execute(q);
  };
  const Issued first = issue();
  EXPECT_FALSE(first.result);
  EXPECT_FALSE(first.assigned);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().texto.rfind("Exception NFCeOnline: ", 0), 0u) << messages.back().texto;
  EXPECT_EQ(column("NRACESSONFCE"), kDemoKey);  // nothing half-written

  exec(pg ? "DROP TRIGGER kor_falha ON VENDA" : "DROP TRIGGER kor_falha");
  proxy->at = -1;
  const Issued again = issue();
  ASSERT_TRUE(again.assigned);
  if (again.result) {
    EXPECT_EQ(column("IDSTATUSNFCE"), "A");
    EXPECT_EQ(column("NRACESSONFCE"), kDemoKey);
  } else {
    expect_contingency(again, "S");
  }
  expect_other_sale_untouched();
}

INSTANTIATE_TEST_SUITE_P(Databases, FaultTable, ::testing::ValuesIn(database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor::test
