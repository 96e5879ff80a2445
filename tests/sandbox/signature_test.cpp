// The Signature integration over HTTPS, reached through the package's own HTTPS client.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "hostlib/http.h"
#include "support/sandbox_process.h"
#include "support/xml_schema.h"
#include "test_helpers.h"

namespace kor::test::sandbox {
namespace {

// A path relative to the schema folder passed to the sandbox at start.
const char *const kRdeSchema = "sifen/siRecepDE_v150.xsd";

// A CDC for document number n (the integration does not check the CDC's digit).
std::string cdc_for(int n) {
  // %07d zero-pads to seven digits, e.g. 101 gives "0000101", so every CDC has the same length;
  // the 8-byte buffer holds seven digits and the terminator, so 9999999 is the largest n that
  // fits.
  char number[8];
  std::snprintf(number, sizeof number, "%07d", n);
  return std::string("01800123450001001") + number + "22026121311234567899";
}

// The fixture rDE under another CDC.
std::string rde(const std::string &cdc) {
  // Only the first occurrence of the fixture's CDC is replaced, and the fixture must contain it,
  // or replace throws std::out_of_range.
  std::string xml = read_fixture("rde_unsigned.xml");
  const std::string fixture_cdc = "01800123450001001000000122026121311234567899";
  xml.replace(xml.find(fixture_cdc), fixture_cdc.size(), cdc);
  return xml;
}

std::string base64(const std::string &data) {
  // EVP_EncodeBlock writes 4 characters for each 3 bytes or part of 3, with no line breaks, plus a
  // terminating NUL. For example, 5 bytes need 8 + 1, and the resize to the returned 8 drops the
  // NUL.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                reinterpret_cast<const unsigned char *>(data.data()),
                                static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string unbase64(const std::string &text) {
  // EVP_DecodeBlock counts 3 bytes for every 4 characters, including the zero bytes that "="
  // padding yields, and returns a negative value on bad input. So the trailing "=" count is
  // subtracted: "QUI=" decodes to 3, then 2 after the subtraction.
  std::string out(3 * text.size() / 4 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                reinterpret_cast<const unsigned char *>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) throw std::runtime_error("not Base64");
  size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// Two lowercase digits per byte, high nibble first.
std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string sha256_hex(const std::string &text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
  return hex(std::string(reinterpret_cast<char *>(digest), n));
}

// The document goes Base64-encoded into fileContent behind a fixed set of request fields.
std::string send_body(const std::string &document) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><mapping>00000000-0000-0000-0000-000000000000"
         "</mapping><sign>true</sign><defaultCertificate>false</defaultCertificate><async>true</async>"
         "<fileContent>" + base64(document) + "</fileContent></root>";
}

std::string cdc_body(const std::string &cdc) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><cdc>" + cdc + "</cdc></root>";
}

// An answer read as the package reads it: the response code text must be there; then
// brackets go and the XML is what follows the first comma.
struct Reply {
  // True only when the exact text "response_code":200, with no spaces, appears anywhere in the
  // answer.
  bool coded = false;
  XmlDoc doc;
  // Gives an empty string when the answer did not parse as XML.
  std::string get(const char *name) const {
    return doc ? text_of(find_element(xmlDocGetRootElement(doc.get()), name)) : std::string();
  }
};

// Every square bracket is removed, including any inside the XML, and everything up to and
// including the first comma goes. For example, "[A,B]" becomes "A,B" and then "B". Without a
// comma, the whole text is parsed.
Reply read_reply(std::string answer) {
  Reply r;
  r.coded = answer.find("\"response_code\":200") != std::string::npos;
  std::erase_if(answer, [](char c) { return c == '[' || c == ']'; });
  if (const size_t comma = answer.find(','); comma != std::string::npos) answer.erase(0, comma + 1);
  r.doc = parse_xml(answer);
  return r;
}

// One sandbox serves the suite. The CA variable is set before any call and is read on each call,
// which the trust test relies on when it switches the variable between calls. TearDown resets
// faults and decisions after every test.
class SignatureIntegration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The schema folder the test checks with, whether or not the environment names it.
    sandbox_ = std::make_unique<SandboxProcess>(std::vector<std::string>{"--schema-dir", schema_dir().string()});
    ::setenv("KOR94000_CA_FILE", sandbox_->signature_ca_path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("KOR94000_CA_FILE");
    sandbox_.reset();
  }
  void TearDown() override {
    sandbox_->set_signature_fault("mode=none");
    sandbox_->set_signature_decision("StatusCode=none");
  }

  // The operation name becomes the last URL segment; the fault test passes a timeout of "1" so
  // that its 2500 ms delay fails the call.
  static std::string call(const std::string &operation, const std::string &body,
                          const std::string &authorization = SandboxProcess::signature_authorization(),
                          const std::string &timeout = "10") {
    return RequisicaoHTTPS(sandbox_->signature_url() + "/" + operation, body, "POST", authorization,
                           timeout, "", "xml");
  }
  static Reply send(const std::string &document) { return read_reply(call("SendDocument", send_body(document))); }
  static Reply status(const std::string &cdc) { return read_reply(call("GetDocument", cdc_body(cdc))); }
  static Reply signed_xml(const std::string &cdc) { return read_reply(call("GetDocumentXml", cdc_body(cdc))); }

  static std::unique_ptr<SandboxProcess> sandbox_;
};
std::unique_ptr<SandboxProcess> SignatureIntegration::sandbox_;

// Sends, then asks for the verdict, then fetches the signed XML; each step looks the document up
// by the same CDC.
TEST_F(SignatureIntegration, ApprovedDocumentComesBackSignedWithItsQrGroup) {
  const std::string cdc = cdc_for(101);
  const Reply sent = send(rde(cdc));
  EXPECT_TRUE(sent.coded);
  EXPECT_EQ(sent.get("Success"), "true");

  const Reply verdict = status(cdc);
  EXPECT_TRUE(verdict.coded);
  EXPECT_EQ(verdict.get("StatusCode"), "1");
  EXPECT_TRUE(std::regex_match(verdict.get("StatusDate"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
      << verdict.get("StatusDate");
  EXPECT_NE(verdict.get("StatusDetail"), "");

  const Reply answer = signed_xml(cdc);
  ASSERT_EQ(answer.get("StatusCode"), "1");
  const std::string document = unbase64(answer.get("Xml"));
  // The fetched bytes must equal what the sandbox stores for this CDC.
  EXPECT_EQ(document, sandbox_->signature_document(cdc));
  XmlDoc doc = parse_xml(document);
  ASSERT_TRUE(doc) << document;
  xmlNode *root = xmlDocGetRootElement(doc.get());
  // Signature must follow DE directly and the QR group must follow Signature as the root's last
  // element; a missing link makes the ASSERT fail.
  xmlNode *de = find_element(root, "DE");
  xmlNode *signature = next_element(de);
  xmlNode *qr_group = next_element(signature);
  ASSERT_TRUE(signature && qr_group) << document;
  EXPECT_STREQ(reinterpret_cast<const char *>(signature->name), "Signature");
  EXPECT_STREQ(reinterpret_cast<const char *>(qr_group->name), "gCamFuFD");
  EXPECT_EQ(last_element_child(root), qr_group);
  EXPECT_EQ(attribute(find_element(signature, "SignatureMethod"), "Algorithm"),
            "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256");
  EXPECT_EQ(attribute(find_element(signature, "CanonicalizationMethod"), "Algorithm"),
            "http://www.w3.org/2001/10/xml-exc-c14n#");
  EXPECT_EQ(attribute(find_element(signature, "DigestMethod"), "Algorithm"),
            "http://www.w3.org/2001/04/xmlenc#sha256");
  EXPECT_EQ(attribute(find_element(signature, "Reference"), "URI"), "#" + cdc);
  // What the document said survives signing: escaped names and accents.
  EXPECT_EQ(text_of(find_element(de, "dNomEmi")), "Parrilla & Bar <Asunción>");

  // The QR text: the fields, then cHashQR = SHA-256 of the fields and the test CSC.
  const std::string qr = text_of(find_element(qr_group, "dCarQR"));
  std::smatch m;
  // Group 1 captures the query fields before "&cHashQR=", and group 2 captures the 64-digit hash.
  ASSERT_TRUE(std::regex_match(qr, m, std::regex(R"(https://[^?]+\?(.*)&cHashQR=([0-9a-f]{64}))"))) << qr;
  const std::string fields = m[1];
  EXPECT_EQ(m[2].str(), sha256_hex(fields + "ABCD0000000000000000000000000000"));
  // dFeEmiDE and DigestValue appear as the hex of their text, so hex() of the same text must
  // reproduce them.
  EXPECT_EQ(fields, "nVersion=150&Id=" + cdc + "&dFeEmiDE=" + hex("2026-12-13T10:15:00") +
                        "&dNumIDRec=1234567&dTotGralOpe=38500.0000&dTotIVA=3000.0000&cItems=2"
                        "&DigestValue=" + hex(text_of(find_element(signature, "DigestValue"))) +
                        "&IdCSC=0001");

  // The skip comes last, so every check above runs even without xmlsec1.
  if (!xmlsec1_present()) GTEST_SKIP() << "xmlsec1 not installed: signature not verified";
  std::string output;
  EXPECT_EQ(xmlsec1_verify(document, sandbox_->certificate_path(), "DE", &output), 0) << output;
}

TEST_F(SignatureIntegration, SignedDocumentIsValidAndSchemaFailureIsARejection) {
  KOR_REQUIRE_SCHEMA(kRdeSchema);
  const std::string valid = cdc_for(201);
  send(rde(valid));
  EXPECT_EQ(status(valid).get("StatusCode"), "1");
  EXPECT_EQ(::kor::test::schema_errors(unbase64(signed_xml(valid).get("Xml")), kRdeSchema), "");

  const std::string invalid = cdc_for(202);
  std::string broken = rde(invalid);
  // The +10 is the length of "</dNumDoc>", so the erase removes the whole element, tags included.
  const size_t from = broken.find("<dNumDoc>"), to = broken.find("</dNumDoc>") + 10;
  broken.erase(from, to - from);
  // Sending still succeeds; the schema failure shows only in the verdict, as StatusCode 2 with a
  // detail naming the element.
  EXPECT_EQ(send(broken).get("Success"), "true");
  const Reply verdict = status(invalid);
  EXPECT_EQ(verdict.get("StatusCode"), "2");
  EXPECT_NE(verdict.get("StatusDetail").find("dNumDoc"), std::string::npos) << verdict.get("StatusDetail");
}

TEST_F(SignatureIntegration, DecisionsRejectForTheirCountThenTheSandboxJudgesAgain) {
  // The count-1 decision is spent on the first document sent, so the second is judged by the
  // sandbox and approved.
  sandbox_->set_signature_decision("StatusCode=3&StatusDetail=RUC+del+emisor+inexistente&count=1");
  const std::string rejected = cdc_for(301), next = cdc_for(302);
  send(rde(rejected));
  send(rde(next));
  const Reply verdict = status(rejected);
  EXPECT_EQ(verdict.get("StatusCode"), "3");
  EXPECT_EQ(verdict.get("StatusDetail"), "RUC del emisor inexistente");
  EXPECT_EQ(status(next).get("StatusCode"), "1");
  // A decision without StatusCode is refused.
  EXPECT_THROW(sandbox_->set_signature_decision("StatusDetail=no+code"), std::runtime_error);
}

TEST_F(SignatureIntegration, OnlyTheStartTokenIsAccepted) {
  const std::string cdc = cdc_for(401);
  send(rde(cdc));
  // Only the exact start authorization is accepted: the bare token, a lowercase scheme and an
  // extra character all get 401.
  const std::string refused[] = {"", "Bearer wrong", kSignatureTestToken,
                                 std::string("bearer ") + kSignatureTestToken,
                                 SandboxProcess::signature_authorization() + "x"};
  for (const auto &authorization : refused) {
    SCOPED_TRACE(authorization);
    try {
      call("GetDocument", cdc_body(cdc), authorization);
      ADD_FAILURE() << "accepted";
    } catch (const HttpError &e) {
      EXPECT_EQ(e.status(), 401) << e.what();
    }
  }
  // The refused calls left the document untouched.
  EXPECT_EQ(status(cdc).get("StatusCode"), "1");
}

TEST_F(SignatureIntegration, FaultsHitTheirOperationOnce) {
  const std::string cdc = cdc_for(501);
  send(rde(cdc));
  struct Case {
    const char *form;
    bool (*seen)(const std::string &answer, const HttpError *error);
  } cases[] = {
      {"mode=http500", [](const std::string &, const HttpError *e) { return e && e->status() == 500; }},
      {"mode=notxml", [](const std::string &a, const HttpError *e) { return !e && !read_reply(a).coded; }},
      {"mode=nocode",
       [](const std::string &a, const HttpError *e) {
         // Everything but the code says success: the code alone must fail it.
         return !e && !read_reply(a).coded && read_reply(a).get("StatusCode") == "1";
       }},
      {"mode=truncated", [](const std::string &, const HttpError *e) { return e != nullptr; }},
      {"mode=delay&delay_ms=2500",
       [](const std::string &, const HttpError *e) { return e && e->kind() == HttpError::Kind::timeout; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.form);
    // The fault is limited to GetDocumentXml and one use, so the GetDocument call before it and
    // the GetDocumentXml call after it must be served normally.
    sandbox_->set_signature_fault(std::string(c.form) + "&operation=GetDocumentXml&count=1");
    // Another operation does not take the fault.
    EXPECT_EQ(status(cdc).get("StatusCode"), "1");
    std::string answer;
    // The caught error is copied out, since the catch variable ends with its block.
    std::unique_ptr<HttpError> error;
    try {
      answer = call("GetDocumentXml", cdc_body(cdc), SandboxProcess::signature_authorization(), "1");
    } catch (const HttpError &e) {
      error = std::make_unique<HttpError>(e);
    }
    EXPECT_TRUE(c.seen(answer, error.get())) << (error ? error->what() : answer);
    EXPECT_EQ(signed_xml(cdc).get("StatusCode"), "1");
  }
  // An unknown mode and an operation name that is not served are both refused when set.
  EXPECT_THROW(sandbox_->set_signature_fault("mode=slow"), std::runtime_error);
  EXPECT_THROW(sandbox_->set_signature_fault("mode=http500&operation=Send"), std::runtime_error);
}

// Bad or unknown content gets a coded answer with Success false, a detail and no StatusCode, while
// an unknown operation gets HTTP 404.
TEST_F(SignatureIntegration, RequestsItCannotServeAreAnsweredAsFailures) {
  struct Case {
    const char *operation;
    std::string body;
  } cases[] = {
      {"GetDocument", cdc_body(cdc_for(9999999))},
      {"GetDocumentXml", cdc_body("../../etc/passwd")},
      {"SendDocument", "<root><fileContent>%%%</fileContent></root>"},
      {"SendDocument", send_body("<rDE><DE Id=\"123\"/></rDE>")},
      {"SendDocument", send_body("not xml")},
      {"GetDocument", "not xml"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.body);
    const Reply reply = read_reply(call(c.operation, c.body));
    EXPECT_TRUE(reply.coded);
    EXPECT_EQ(reply.get("Success"), "false");
    EXPECT_EQ(reply.get("StatusCode"), "");
    EXPECT_NE(reply.get("StatusDetail"), "");
  }
  try {
    call("SendDocuments", send_body(rde(cdc_for(601))));
    ADD_FAILURE() << "an unknown operation was answered";
  } catch (const HttpError &e) {
    EXPECT_EQ(e.status(), 404) << e.what();
  }
}

TEST_F(SignatureIntegration, ClientsTrustTheListenerOnlyThroughItsAuthority) {
  // Neither the system authorities nor the signing certificate itself lets TLS through; only the
  // sandbox's CA does, and it is set back at the end for the later tests.
  const std::string trusted[] = {"", sandbox_->certificate_path().string()};  // system CAs; signing cert
  for (const auto &ca : trusted) {
    SCOPED_TRACE(ca);
    ca.empty() ? ::unsetenv("KOR94000_CA_FILE") : ::setenv("KOR94000_CA_FILE", ca.c_str(), 1);
    try {
      call("GetDocument", cdc_body(cdc_for(1)));
      ADD_FAILURE() << "TLS accepted";
    } catch (const HttpError &e) {
      EXPECT_EQ(e.kind(), HttpError::Kind::tls) << e.what();
    }
  }
  ::setenv("KOR94000_CA_FILE", sandbox_->signature_ca_path().c_str(), 1);
  EXPECT_TRUE(read_reply(call("GetDocument", cdc_body(cdc_for(1)))).coded);
}

}  // namespace
}  // namespace kor::test::sandbox
