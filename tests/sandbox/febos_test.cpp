// The Febos provider behind the gateway: one generaDTE form, a "|"-separated text answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dte_helpers.h"

namespace kor::test::sandbox {
namespace {

// Refusals also come back as HTTP 200 with a text body, so transport and status are checked here
// and the body is returned to be split.
std::string febos_post(const SandboxProcess &sandbox, const std::string &body) {
  const HttpResult r = post_form(provider_url(sandbox, "/febos"), body);
  EXPECT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.status, 200);
  return r.body;
}

// Exactly 32 lowercase hex digits; an uppercase digit fails.
bool hex32(const std::string &s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(FebosProvider, AnswersAsItsChecksOrADecisionSay) {
  SandboxProcess sandbox;
  const std::string dte = read_fixture("dte_39_febos.xml");
  struct Case {
    const char *decision;  // empty: none
    const char *code;      // first field
    const char *rest;      // fields after the code, "*" where a folio and identifier stand
  } cases[] = {
      {"", "10", "1|*|Documento emitido correctamente"},
      {"provider=febos&codigo=99&mensagem=Error&detalhe=X&count=1", "99", "Error|X"},
      {"provider=febos&codigo=501&count=1", "501", "Documento rechazado|rechazo simulado"},
      {"provider=febos&resposta=Servicio+no+disponible&count=1", "", "Servicio no disponible"},
      {"provider=febos&codigo=10&mensagem=OK%7Ccon+barra&count=1", "10", "2|*|OK|con barra"},
      {"", "10", "3|*|Documento emitido correctamente"},
  };
  // Each request gets a new P_INTERNALID, since a reused one is refused as already received.
  int internal_id = 4711;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.decision) + " -> " + c.code);
    // An empty decision string means no decision is set before that request.
    if (*c.decision) sandbox.set_dte_decision(c.decision);
    const std::string answer = febos_post(sandbox, febos_body(dte, std::to_string(internal_id++)));
    // A decided resposta replaces the whole body, so it is compared as one string.
    if (!*c.code) {
      EXPECT_EQ(answer, c.rest);  // as decided, without a single "|"
      continue;
    }
    // Splitting into 2 keeps everything after the first "|" as the second field. For example,
    // "10|2|<id>|OK|con barra" gives "10" and "2|<id>|OK|con barra".
    const auto fields = febos_fields(answer, 2);
    EXPECT_EQ(fields[0], c.code) << answer;
    std::string rest = c.rest;
    if (const size_t star = rest.find('*'); star != std::string::npos) {
      // A four-way split gives code, folio, identifier and message, so index 2 is the identifier
      // that stands in for "*".
      const auto success = febos_fields(answer, 4);
      EXPECT_TRUE(hex32(success[2])) << answer;
      rest.replace(star, 1, success[2]);
    }
    EXPECT_EQ(fields[1], rest);
  }
}

TEST(FebosProvider, RefusesWhatTheProviderWouldRefuse) {
  SandboxProcess sandbox;
  const std::string dte = read_fixture("dte_39_febos.xml");
  // The first document uses identifier 77 and takes folio 1, which sets up the reuse case.
  ASSERT_EQ(febos_fields(febos_post(sandbox, febos_body(dte, "77")), 2)[0], "10");
  struct Case {
    const char *what;
    std::string body;
    const char *detail;
  } cases[] = {
      {"identifier above the range", febos_body(dte, "99999999"), "P_INTERNALID '99999999'"},
      {"identifier with leading zero", febos_body(dte, "0077"), "P_INTERNALID '0077'"},
      {"identifier missing", febos_body(dte, ""), "P_INTERNALID ''"},
      {"identifier used before", febos_body(dte, "77"), "77 ya recibido"},
      {"type the DTE does not have", febos_body(dte, "78", "41"), "TipoDTE 39"},
      {"another issuer", febos_body(dte, "79", "39", kOtherRut), "RUTEmisor 76123456-0"},
      {"not XML", febos_body("<DTE><Documento>", "80"), "mal formado"},
      {"another function", form_body({{"P_FUNCAO", "obtieneDTE"}}), "'obtieneDTE'"},
      {"two functions in one body", febos_body(dte, "81") + "P_FUNCAO=obtieneDTE&", "P_FUNCAO repetida"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A refusal splits into code 99, a message, and the detail that names what was refused.
    const auto fields = febos_fields(febos_post(sandbox, c.body), 3);
    EXPECT_EQ(fields[0], "99");
    EXPECT_NE(fields[2].find(c.detail), std::string::npos) << fields[2];
  }
  // Every refused request kept the series untouched, so the next issue is folio 2.
  EXPECT_EQ(febos_fields(febos_post(sandbox, febos_body(dte, "82")), 3)[1], "2");  // no folio taken
}

TEST(DteProviders, KeepTheDocumentAsItsDeclaredEncodingSaysWithTheFolioAndWithoutProviderElements) {
  SandboxProcess sandbox;
  // Febos gets the DTE's own bytes (ISO-8859-1, as declared); Facele gets it inside the
  // UTF-8 envelope, so its bytes are UTF-8 whatever the DTE's declaration says.
  const std::string febos_dte = fixture_with("dte_39_febos.xml", {{"Diario local", "Diario \xD1u\xF1oa"}});
  const std::string facele_dte = fixture_with("dte_39_facele.xml", {{"Diario local", "Diario \xC3\x91u\xC3\xB1oa"}});
  const auto febos = febos_fields(febos_post(sandbox, febos_body(febos_dte, "5")), 4);
  ASSERT_EQ(febos[0], "10");
  const FaceleAnswer facele = facele_post(sandbox, genera_body(facele_dte), "generaDTE");
  ASSERT_EQ(facele.estado, "1");
  // One series per issuer and type, whichever provider assigns it.
  EXPECT_EQ(febos[1], "1");
  EXPECT_EQ(facele.folio, "2");
  for (const std::string &folio : {febos[1], facele.folio}) {
    SCOPED_TRACE("folio " + folio);
    std::ifstream in(sandbox.state_dir() / "dte" / (kRut + "_39_" + folio + ".xml"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    XmlDoc doc = parse_xml(text.str());
    ASSERT_TRUE(doc) << text.str();
    xmlNode *root = xmlDocGetRootElement(doc.get());
    EXPECT_EQ(text_of(find_element(root, "Folio")), folio);
    // Elements the provider adds are not kept in the stored document.
    EXPECT_EQ(find_element(root, "Febos"), nullptr);
    EXPECT_NE(text_of(root).find("Diario \xC3\x91u\xC3\xB1oa"), std::string::npos);
  }
}

}  // namespace
}  // namespace kor::test::sandbox
