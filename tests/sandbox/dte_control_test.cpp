// Faults and decisions of the DTE providers through the control endpoints.
#include <gtest/gtest.h>

#include "dte_helpers.h"

namespace kor::test::sandbox {
namespace {

TEST(DteProviderFaults, AFaultForOneProviderLeavesTheOtherAlone) {
  SandboxProcess sandbox;
  const std::string facele = genera_body(read_fixture("dte_39_facele.xml"));
  const std::string febos_dte = read_fixture("dte_39_febos.xml");
  int internal_id = 100;
  // Every call takes a new internal id, so each /febos request carries an id of its own.
  const auto febos = [&] { return febos_body(febos_dte, std::to_string(internal_id++)); };
  struct Case {
    const char *mode;
    const char *scope;   // provider the fault is set for; empty: every request
    const char *target;  // path requested
    long timeout_ms;
    bool (*seen)(const HttpResult &);
  } cases[] = {
      {"http500", "febos", "/febos", 5000, [](const HttpResult &r) { return r.status == 500; }},
      {"notxml", "facele", "/facele", 5000,
       [](const HttpResult &r) { return r.status == 200 && r.body.find("Gateway fora do ar") == 0; }},
      {"truncated", "facele", "/facele", 5000, [](const HttpResult &r) { return r.code == CURLE_PARTIAL_FILE; }},
      {"truncated", "febos", "/febos", 5000, [](const HttpResult &r) { return r.code == CURLE_PARTIAL_FILE; }},
      {"delay", "febos", "/febos", 300, [](const HttpResult &r) { return r.code == CURLE_OPERATION_TIMEDOUT; }},
      {"http500", "", "/facele", 5000, [](const HttpResult &r) { return r.status == 500; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " for '" + c.scope + "' on " + c.target);
    // With a scope, the other provider is called first and must answer normally, proving the fault
    // neither touches nor spends on it.
    sandbox.set_fault(c.mode, 1, 2000, c.scope);
    const bool to_febos = std::string(c.target) == "/febos";
    if (*c.scope) {
      // The other provider is served normally and does not spend the fault.
      if (to_febos) EXPECT_EQ(facele_post(sandbox, facele, "generaDTE").estado, "1");
      else EXPECT_EQ(febos_fields(post_form(provider_url(sandbox, "/febos"), febos()).body, 2)[0], "10");
    }
    // The delay case uses a 300 ms client timeout, so the delay shows as a curl timeout.
    const HttpResult faulty = post_form(provider_url(sandbox, c.target), to_febos ? febos() : facele, c.timeout_ms);
    EXPECT_TRUE(c.seen(faulty)) << "curl " << faulty.code << " HTTP " << faulty.status << ": " << faulty.body;
    // The next request to the same path answers normally, showing the fault was spent by one
    // request.
    const HttpResult after = post_form(provider_url(sandbox, c.target), to_febos ? febos() : facele);
    EXPECT_EQ(after.status, 200);
    EXPECT_TRUE(to_febos ? after.body.rfind("10|", 0) == 0 : facele_answer(after.body, "generaDTE").estado == "1")
        << after.body;
  }
}

TEST(DteProviderFaults, MalformedControlRequestsAreRefused) {
  SandboxProcess sandbox;
  for (const char *form : {"codigo=99", "provider=sii&codigo=1", "provider=facele", "provider=facele&color=1",
                           "provider=febos&prefixo=Espere", "provider=facele&prefixo=a*b",
                           "provider=febos&resposta=x&codigo=1", "provider=febos&funcao=obtieneDTE&codigo=1",
                           "provider=facele&codigo=uno", "provider=facele&detalhe=X", "provider=facele&clear=2"}) {
    SCOPED_TRACE(form);
    EXPECT_THROW(sandbox.set_dte_decision(form), std::runtime_error);
  }
  // An unknown provider name is refused by set_fault as well.
  EXPECT_THROW(sandbox.set_fault("http500", 1, 0, "sii"), std::runtime_error);
  // Nothing refused was kept.
  EXPECT_EQ(facele_post(sandbox, genera_body(read_fixture("dte_39_facele.xml")), "generaDTE").estado, "1");
}

}  // namespace
}  // namespace kor::test::sandbox
