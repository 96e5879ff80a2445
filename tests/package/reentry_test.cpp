// A host whose message handler calls back into the package while a call runs (a modal
// dialog running its timers): the nested call must leave the running call's module alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hostlib/settings.h"
#include "include/kor94000.h"
#include "package/entry_points.h"
#include "package/modules.h"
#include "support/test_database.h"

namespace kor {
namespace {

// One entry point to call from inside a running call; name labels a failure through SCOPED_TRACE.
struct Nested {
  const char* name;
  // Calls the entry point; true when it answered with its refusal value.
  std::function<bool()> refused;
};

// True only when s is non-null and equal to expected; s is freed on every path.
bool take(char* s, const std::string& expected) {
  bool same = s && expected == s;
  FreeMemAndNil(reinterpret_cast<void**>(&s), 0);
  return same;
}

// The refusal value differs per entry point: false for the flags, null for pointer results with
// all three NFCeOnline outputs left null, the register argument echoed back by getNumeroSerieNFCe,
// and from getDataEmissNFCe a 25-character time text with a -03:00 offset.
const Nested kNested[] = {
    {"NFCeOnline", [] { char *c = nullptr, *l = nullptr, *r = nullptr;
                        return !NFCeOnline(&c, &l, &r, "0001", "001", "0000000001") && !c && !l && !r; }},
    {"statusServicoNFCe", [] { return !statusServicoNFCe("", "SP", "35", "2", "4.00", "2", "1", "", "", "1"); }},
    {"NFCeOnlineCanc", [] { return !NFCeOnlineCanc(nullptr, 0, "0001"); }},
    {"dataServicoNFCe", [] { return !dataServicoNFCe("", "SP", "35", "2", "4.00", "2", "1", "", "", "1"); }},
    {"TrdmFuncoesNFCe_gerarXmlNFCe",
     [] { return !TrdmFuncoesNFCe_gerarXmlNFCe("0001", "001", "001", "0000000001", "1", "S"); }},
    {"TrdmFuncoesNFCe_getIdImpVenda", [] { return TrdmFuncoesNFCe_getIdImpVenda("0001", "001", "0000000001") == nullptr; }},
    {"getNumeroSerieNFCe", [] { return take(getNumeroSerieNFCe("0001", "007"), "007"); }},
    {"getDataEmissNFCe", [] { char* d = getDataEmissNFCe();  // the register's clock
                              std::string text = d ? d : "";
                              FreeMemAndNil(reinterpret_cast<void**>(&d), 0);
                              return text.size() == 25 && text.ends_with("-03:00"); }},
    {"VerificaEnvio", [] { int q = 0; return !VerificaEnvio("teste", "0001", "001", "reducaoz", &q); }},
};

// The handler makes one nested call on the first message it receives.
struct Host {
  const Nested* nested = nullptr;
  bool called = false;
  bool refused = false;
  std::string error;
  // Module pointer read just before and just after the nested call; equal values show it was
  // neither freed nor replaced.
  TrdmFuncoesNFCe* before = nullptr;
  TrdmFuncoesNFCe* after = nullptr;
  std::string first_message;
};

// Reacts to the first message only, so exactly one nested call runs per outer call; the last error
// is cleared first so the text read afterwards comes from the nested call.
void handler(void* ctx, const char* texto, const char*, const char*, const char*, int, const char*, const char*) {
  auto* host = static_cast<Host*>(ctx);
  if (host->called) return;
  host->called = true;
  host->first_message = texto;
  host->before = rdmFuncoesNFCe.get();
  set_last_error("");
  host->refused = host->nested->refused();
  host->error = kor94000_last_error();
  host->after = rdmFuncoesNFCe.get();
}

// The parameter is a database backend name, passed on to TestDatabase.
class Reentry : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    destroy_rdmFuncoesNFCe();
    set_connection_string(db.connection_string());
    set_base_dir(base.path());
    // Nothing listens on port 1: signing fails and the gateway client shows its message.
    const Query q{"gateway", {.all = "UPDATE PARAVEND SET CDURLWSNFC = 'http://127.0.0.1:1/kor-gateway'"}};
    // Leaves the branch's gateway URL pointing at a closed port for every case.
    db.db().execute(q);
  }
  void TearDown() override {
    kor94000_set_message_handler(nullptr, nullptr, nullptr);
    destroy_rdmFuncoesNFCe();
    set_connection_string("");
    set_base_dir({});
  }
  test::TestDatabase db{GetParam()};
  test::TempDir base;
};

// For each entry point, a fresh module is created by the outer gerarXmlNFCe, whose failing gateway
// connection shows the message that triggers the nested call.
TEST_P(Reentry, ANestedCallIsRefusedAndTheRunningCallFinishes) {
  for (const Nested& nested : kNested) {
    SCOPED_TRACE(nested.name);
    destroy_rdmFuncoesNFCe();
    Host host;
    host.nested = &nested;
    kor94000_set_message_handler(handler, nullptr, &host);
    const bool signed_ok = TrdmFuncoesNFCe_gerarXmlNFCe("0001", "001", "001", "0000000001", "1", "S");
    // Unregistered before the assertions, so no message outside this call reaches the stack-local
    // host.
    kor94000_set_message_handler(nullptr, nullptr, nullptr);

    ASSERT_TRUE(host.called) << "the running call showed no message";
    // rfind with position 0 is a prefix test.
    EXPECT_EQ(host.first_message.rfind("Exception conectaNFCeService: ", 0), 0u) << host.first_message;
    EXPECT_TRUE(host.refused);
    EXPECT_NE(host.error.find("already in progress"), std::string::npos) << host.error;
    ASSERT_NE(host.before, nullptr);
    EXPECT_EQ(host.after, host.before) << "the nested call replaced or freed the running call's module";
    // The running call went on to its own end: the unsigned document kept on the module.
    EXPECT_FALSE(signed_ok);
    // The module outlives the failed outer call and still holds the built, unsigned document.
    ASSERT_EQ(rdmFuncoesNFCe.get(), host.before);
    EXPECT_NE(rdmFuncoesNFCe->FXmlNFCe.find("<infNFe"), std::string::npos);
  }
}

// Key generation and debug logging run inside the outer call without refusal, and afterwards the
// series and NFCeOnline entry points work normally again.
TEST_P(Reentry, CallsThatUseNoModuleRunNestedAndTheLockIsFreeAfterwards) {
  struct Stateless : Host {
    std::string key;
    bool logged = false;
  } host;
  // A captureless lambda, so it converts to the kor94000_message_fn pointer; state reaches it
  // through the context argument.
  kor94000_message_fn fn = [](void* ctx, const char*, const char*, const char*, const char*, int, const char*,
                              const char*) {
    auto* h = static_cast<Stateless*>(ctx);
    if (h->called) return;
    h->called = true;
    char* key = gerarChaveAcessoNFCe("35", "12345678000195", "001", "1", "1", "45", "2026-12-07T10:00:00");
    h->key = key ? key : "";
    FreeMemAndNil(reinterpret_cast<void**>(&key), 0);
    h->logged = Srv_kor94000_NFCeDebug("dentro da chamada");
  };
  kor94000_set_message_handler(fn, nullptr, &host);
  EXPECT_FALSE(TrdmFuncoesNFCe_gerarXmlNFCe("0001", "001", "001", "0000000001", "1", "S"));
  kor94000_set_message_handler(nullptr, nullptr, nullptr);
  ASSERT_TRUE(host.called);
  // A generated access key has 44 characters.
  EXPECT_EQ(host.key.size(), 44u) << host.key;
  EXPECT_TRUE(host.logged) << kor94000_last_error();
  // Once the outer call has ended, the same calls run normally again.
  char* series = getNumeroSerieNFCe("0001", "001");
  ASSERT_NE(series, nullptr);
  FreeMemAndNil(reinterpret_cast<void**>(&series), 0);
  char *c = nullptr, *l = nullptr, *r = nullptr;
  NFCeOnline(&c, &l, &r, "0001", "001", "0000000001");
  // Outputs are freed whatever NFCeOnline returned.
  for (char** out : {&c, &l, &r}) FreeMemAndNil(reinterpret_cast<void**>(out), 0);
  EXPECT_EQ(rdmFuncoesNFCe, nullptr) << "an ordinary NFCeOnline still destroys the module";
}

// One instantiation per backend from database_backends, each named by its backend string.
INSTANTIATE_TEST_SUITE_P(Databases, Reentry, ::testing::ValuesIn(test::database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor
