// The Signature integration exchange of the Paraguayan demo outlet through the C entry points,
// on each database, with the sandbox's HTTPS integration: what each outcome records on the sale.
#include <pugixml.hpp>

#include <array>
#include <functional>

#include "hostlib/datetime.h"
#include "hostlib/digest.h"
#include "hostlib/settings.h"
#include "include/kor94000.h"
#include "nfce/issuing_fixture.h"
#include "package/log.h"
#include "support/xml_schema.h"

namespace kor::test {
namespace {

// The start of the observation recorded when no usable answer came back; several cases below
// expect only this prefix.
const char* const kComunicacao = "No se puede comunicar con la integración Signature";
// The signed document the sandbox returns is validated against this schema when schema_available
// finds it.
const char* const kRdeSchema = "sifen/siRecepDE_v150.xsd";

// Each test starts with the sandbox's CA trusted and outlet 0301 holding the sandbox's
// authorization token, and runs once per database backend.
class SignatureExchange : public IssuingTest {
 public:
  SignatureExchange() : IssuingTest({"--schema-dir", schema_dir().string()}) {}

  void SetUp() override {
    IssuingTest::SetUp();
    // Without the sandbox's CA, HTTPS to its integration fails; TearDown clears it so later tests
    // start without it.
    set_ca_file(sandbox->signature_ca_path());
    branch("DSTOKENSIGNA = '" + SandboxProcess::signature_authorization() + "'");
  }
  void TearDown() override {
    set_ca_file({});
    IssuingTest::TearDown();
  }

  // Assignments are spliced into the SQL text as given, so callers quote their own values.
  void branch(const std::string& assignments) {
    exec("UPDATE PARAVEND SET " + assignments + " WHERE CDFILIAL = '0301'");
  }
  // Reads the NFC-e columns of the one sale that conecta acts on: outlet 0301, till 001, sale
  // 0000000001.
  Rowset sale() {
    const Query q{"test query",
                  {.all = "SELECT IDSTATUSNFCE, DSOBSSTATUSNFCE, NRNOTAFISCALCE, CDSERIENFCE, NRACESSONFCE, "
                          "NRLANCTONFCE, DTEMISSAONFCE, DTENVIONFCE, DTHRPROTOCONFCE, DSARQXMLNFCE FROM VENDA "
                          "WHERE CDFILIAL = '0301' AND CDCAIXA = '001' AND NRSEQVENDA = '0000000001'"}};
    return db().query(q);
  }
  // Runs the whole exchange for that sale against url; apart from the return value, the outcome
  // shows only in the sale row.
  bool conecta(const std::string& url) {
    return TrdmFuncoesNFCe_conectaWebServiceSignature("0301", "001", "0000000001", url.c_str());
  }
  // Today's debug log, which the end of the outcome test searches.
  std::string log_text() { return read_text(NFCeDebugPath(now())); }
};

// What the stored document is.
enum class Stored { signed_rde, built_normal, contingency };

// Text of the first element with that local name anywhere in the document, whatever its namespace;
// empty when there is none.
std::string element(const pugi::xml_document& doc, const char* name) {
  return doc.select_node((std::string("//*[local-name()='") + name + "']").c_str()).node().text().get();
}

// One sale is exchanged again on every case. Each case restores trust and token, then arranges its
// own condition, so cases share only the CDC comparison.
TEST_P(SignatureExchange, EachOutcomeIsRecordedOnTheSale) {
  struct Case {
    const char* name;
    std::function<std::string(SignatureExchange&)> arrange;  // returns the base address
    bool result;
    const char* status;
    std::string observacao;  // the start of DSOBSSTATUSNFCE
    bool protocolo;
    Stored stored;
    bool sent;  // a request reached the integration
  };
  // The normal base address with no fault arranged.
  const auto ok = [](SignatureExchange& t) { return t.sandbox->signature_url(); };
  const Case cases[] = {
      {"approved", ok, true, "A", "Aprobado: Autorización del DE satisfactoria", true, Stored::signed_rde, true},
      {"rejected",
       [](SignatureExchange& t) {
         t.sandbox->set_signature_decision("StatusCode=3&StatusDetail=RUC+del+emisor+inexistente&count=1");
         // The trailing slash checks that the base is joined with a single "/", which the
         // "signature//" log check at the end relies on.
         return t.sandbox->signature_url() + "/";
       },
       false, "R", "RUC del emisor inexistente", false, Stored::contingency, true},
      {"GetDocumentXml fails after approval",
       [](SignatureExchange& t) {
         // Approval stands while fetching the signed XML fails. The sale records the protocol yet
         // keeps the normal document it built itself, without a Signature element.
         t.sandbox->set_signature_fault("mode=http500&operation=GetDocumentXml&count=1");
         return t.sandbox->signature_url();
       },
       true, "A", "Aprobado", true, Stored::built_normal, true},
      {"unreachable", [](SignatureExchange&) { return std::string("https://127.0.0.1:1/signature"); }, false, "R",
       kComunicacao, false, Stored::contingency, false},
      {"empty address", [](SignatureExchange&) { return std::string(" "); }, false, "R", kComunicacao, false,
       Stored::contingency, false},
      {"token refused",
       [](SignatureExchange& t) {
         // A wrong token is still sent, so the request counter rises and sent is true.
         t.branch("DSTOKENSIGNA = 'Bearer wrong'");
         return t.sandbox->signature_url();
       },
       false, "R", kComunicacao, false, Stored::contingency, true},
      {"token missing",
       [](SignatureExchange& t) {
         // With no token nothing is sent, and the observation names the missing PARAVEND column.
         t.branch("DSTOKENSIGNA = NULL");
         return t.sandbox->signature_url();
       },
       false, "R", std::string(kComunicacao) + ": falta la autorización de la integración (PARAVEND.DSTOKENSIGNA)",
       false, Stored::contingency, false},
      {"answer without the success code",
       [](SignatureExchange& t) {
         // An answer without the success code counts as a communication failure, not as a
         // rejection.
         t.sandbox->set_signature_fault("mode=nocode&operation=GetDocument&count=1");
         return t.sandbox->signature_url();
       },
       false, "R", kComunicacao, false, Stored::contingency, true},
      {"certificate not trusted",
       [](SignatureExchange& t) {
         // Trusting a different certificate makes the TLS connection fail before the sandbox
         // counts a request.
         set_ca_file(t.sandbox->certificate_path());
         return t.sandbox->signature_url();
       },
       false, "R", kComunicacao, false, Stored::contingency, false},
  };
  // Each call draws a new number and security code, so consecutive CDCs must differ.
  std::string previous_cdc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases change trust and token, so both are reset every round.
    set_ca_file(sandbox->signature_ca_path());
    branch("DSTOKENSIGNA = '" + SandboxProcess::signature_authorization() + "'");
    const std::string url = c.arrange(*this);
    const long before = sandbox->signature_request_count();
    EXPECT_EQ(conecta(url), c.result);
    EXPECT_EQ(sandbox->signature_request_count() > before, c.sent);
    // None of these outcomes shows a message to the host; each is recorded on the sale instead.
    EXPECT_TRUE(messages.empty()) << messages.front().texto;

    Rowset v = sale();
    EXPECT_EQ(v.text("IDSTATUSNFCE"), c.status);
    // rfind at position 0 is a prefix test: the observation must start with the expected text.
    EXPECT_EQ(v.text("DSOBSSTATUSNFCE").rfind(c.observacao, 0), 0u) << v.text("DSOBSSTATUSNFCE");
    EXPECT_EQ(!v.is_null("DTHRPROTOCONFCE"), c.protocolo);
    EXPECT_EQ(v.text("CDSERIENFCE"), "001");
    EXPECT_GT(*v.datetime("DTEMISSAONFCE"), (DateTime{2026, 1, 1}));
    EXPECT_FALSE(v.is_null("DTENVIONFCE"));
    // Number and security code are drawn anew on every call.
    const std::string cdc = v.text("NRACESSONFCE");
    // ASSERT ends this case's checks if the CDC is not 44 characters, so the substr calls below
    // stay in range.
    ASSERT_EQ(cdc.size(), 44u);
    EXPECT_NE(cdc, previous_cdc);
    previous_cdc = cdc;
    // Position 33 holds the emission type: '2' for contingency and '1' otherwise, matching iTipEmi
    // below.
    EXPECT_EQ(cdc[33], c.stored == Stored::contingency ? '2' : '1');
    // The nine characters after it are the security code stored in NRLANCTONFCE.
    EXPECT_EQ(cdc.substr(34, 9), v.text("NRLANCTONFCE"));
    // Characters 17 to 23 hold the document number; stoi ignores leading zeros, so "0000001"
    // matches "1".
    EXPECT_EQ(std::stoi(cdc.substr(17, 7)), std::stoi(v.text("NRNOTAFISCALCE")));

    const std::string xml = v.text("DSARQXMLNFCE");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml.substr(0, 200);
    // The DE element's Id attribute carries the same CDC.
    EXPECT_EQ(doc.select_node("//*[local-name()='DE']").node().attribute("Id").value(), cdc);
    EXPECT_EQ(element(doc, "iTipEmi"), c.stored == Stored::contingency ? "2" : "1");
    const bool has_signature = doc.select_node("//*[local-name()='Signature']");
    // Only a document fetched back after approval carries an XML signature.
    EXPECT_EQ(has_signature, c.stored == Stored::signed_rde);
    if (c.stored == Stored::signed_rde) {
      // The stored XML is exactly the text the sandbox signed for that CDC.
      EXPECT_EQ(xml, sandbox->signature_document(cdc));
      if (schema_available(kRdeSchema)) {
        EXPECT_EQ(schema_errors(xml, kRdeSchema), "");
      }
    }
  }
  // The bearer token never reaches the log; every request went to the base with one "/".
  const std::string log = log_text();
  // The token text must appear nowhere in the log.
  EXPECT_EQ(log.find(kSignatureTestToken), std::string::npos);
  // At least one SendDocument request was logged against the base address joined with one "/".
  EXPECT_NE(log.find("P_URL     = " + sandbox->signature_url() + "/SendDocument"), std::string::npos);
  EXPECT_EQ(log.find("signature//"), std::string::npos);
  // The skip comes after every other check, so a missing schema is reported without hiding those
  // results.
  if (!schema_available(kRdeSchema)) GTEST_SKIP() << "SIFEN schema check skipped: " << schema_unavailable_reason(kRdeSchema);
}

// With no item rows, the call returns true, sends nothing and leaves the sale's status and XML
// null.
TEST_P(SignatureExchange, ASaleWithoutLinesSendsNothingAndStaysTrue) {
  exec("DELETE FROM ITVENDAIMPOS WHERE CDFILIAL = '0301'");
  exec("DELETE FROM ITEMVENDA WHERE CDFILIAL = '0301'");
  const long before = sandbox->signature_request_count();
  EXPECT_TRUE(conecta(sandbox->signature_url()));
  EXPECT_EQ(sandbox->signature_request_count(), before);
  Rowset v = sale();
  EXPECT_TRUE(v.is_null("IDSTATUSNFCE"));
  EXPECT_TRUE(v.is_null("DSARQXMLNFCE"));
}

TEST_P(SignatureExchange, AnErrorIsShownAndLeavesTheSaleAsItWas) {
  // No timbrado date: the document cannot be built.
  branch("DTTIMBRESIGNA = NULL");
  // A document that cannot be built gives one message of tipo 3, sends no request and leaves the
  // status null, unlike the exchange failures above, which are recorded on the sale.
  EXPECT_FALSE(conecta(sandbox->signature_url()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].tipo, 3);
  EXPECT_NE(messages[0].texto, "");
  EXPECT_TRUE(sale().is_null("IDSTATUSNFCE"));
  EXPECT_EQ(sandbox->signature_request_count(), 0);
}

// After a successful exchange, one GetDocument call with the stored CDC fills the caller's array:
// slot 0 holds the status code, slot 2 the detail and slot 3 an empty text.
TEST_P(SignatureExchange, OneRequestFillsTheCallersArray) {
  ASSERT_TRUE(conecta(sandbox->signature_url()));
  const std::string cdc = sale().text("NRACESSONFCE");
  std::array<char*, 10> slots{};
  ASSERT_TRUE(TrdmFuncoesNFCe_IntegracaoSignature("0301", "GetDocument", sandbox->signature_url().c_str(), "",
                                                  cdc.c_str(), slots.data()));
  EXPECT_STREQ(slots[0], "1");
  EXPECT_STREQ(slots[2], "Aprobado: Autorización del DE satisfactoria");
  EXPECT_STREQ(slots[3], "");
  // Each slot is released as a host would, whether it was filled or not.
  for (char*& s : slots) FreeMemAndNil(reinterpret_cast<void**>(&s), 0);
  // Another branch has no token: nothing is sent.
  const long before = sandbox->signature_request_count();
  // Branch 0001 has no token, so the call fails before sending; the array passed here is null.
  EXPECT_FALSE(TrdmFuncoesNFCe_IntegracaoSignature("0001", "GetDocument", sandbox->signature_url().c_str(), "",
                                                   cdc.c_str(), nullptr));
  EXPECT_EQ(sandbox->signature_request_count(), before);
}

INSTANTIATE_TEST_SUITE_P(Databases, SignatureExchange, ::testing::ValuesIn(database_backends()));

// Answers read as the integration's texts come: the XML after the answer's first comma.
TEST(SignatureAnswer, ReadsWhatEachOperationNeeds) {
  // A minimal rDE; it is base64-encoded into the GetDocumentXml answers and must come back decoded
  // in slot 0.
  const std::string rde = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rDE xmlns=\"http://ekuatia.set.gov.py/sifen/xsd\">"
                          "<dVerFor>150</dVerFor></rDE>";
  // The cases show that SendDocument needs Success true; that GetDocument fills code, date and
  // detail but fails on an empty code; and that GetDocumentXml decodes into slot 0 even when the
  // code is empty, but fails on a non-rDE, bad base64 or no Xml. An unknown operation is always
  // false.
  struct Case {
    const char* operacao;
    std::string resposta;
    bool result;
    std::array<std::string, 3> slots;
  } cases[] = {
      {"SendDocument", "<root><Success>true</Success></root>", true, {}},
      {"SendDocument", "<root><Success>false</Success><StatusCode>1</StatusCode></root>", false, {}},
      {"SendDocument", "Servicio no disponible", false, {}},
      {"SendDocument", "", false, {}},
      {"GetDocument",
       "<?xml version=\"1.0\"?><root><Success>true</Success><StatusCode>1</StatusCode><StatusDate>2026-12-13T10:15:02"
       "</StatusDate><StatusDetail>Aprobado</StatusDetail></root>",
       true, {"1", "2026-12-13T10:15:02", "Aprobado"}},
      {"GetDocument", "<root><StatusCode></StatusCode><StatusDetail>CDC desconocido</StatusDetail></root>", false,
       {"", "", "CDC desconocido"}},
      {"GetDocument", "<root><StatusCode>1</StatusCode>", false, {}},
      {"GetDocumentXml", "<root><StatusCode>1</StatusCode><Xml>" + encodeBase64(rde) + "</Xml></root>", true,
       {rde, "", ""}},
      {"GetDocumentXml", "<root><StatusCode></StatusCode><Xml>" + encodeBase64(rde) + "</Xml></root>", false,
       {rde, "", ""}},
      {"GetDocumentXml", "<root><StatusCode>1</StatusCode><Xml>" + encodeBase64("<root/>") + "</Xml></root>", false,
       {}},
      {"GetDocumentXml", "<root><StatusCode>1</StatusCode><Xml>@@@</Xml></root>", false, {}},
      {"GetDocumentXml", "<root><StatusCode>1</StatusCode></root>", false, {}},
      {"Other", "<root><Success>true</Success><StatusCode>1</StatusCode></root>", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operacao) + " " + c.resposta);
    std::array<char*, 10> slots{};
    EXPECT_EQ(TrdmFuncoesNFCe_getRetornoSignature(c.operacao, c.resposta.c_str(), slots.data()), c.result);
    // Only the first three slots are compared; all ten are freed afterwards.
    for (size_t i = 0; i < c.slots.size(); ++i) EXPECT_EQ(slots[i], c.slots[i]) << i;
    for (char*& s : slots) FreeMemAndNil(reinterpret_cast<void**>(&s), 0);
  }
}

}  // namespace
}  // namespace kor::test
