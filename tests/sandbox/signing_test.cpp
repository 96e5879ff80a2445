// The sandbox's "assinaStrCert": real enveloped signatures, checked by xmlsec1, by a
// digest recomputed without xmlsec, and by the official schemas.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/sandbox_process.h"
#include "test_helpers.h"

namespace kor::test::sandbox {
namespace {

// Runs every test of the suite against one sandbox process, so all requests here go to the same
// server and URL.
class SandboxSigning : public ::testing::Test {
 protected:
  // Starts the sandbox once before the first test of the suite, and TearDownTestSuite destroys it
  // after the last.
  static void SetUpTestSuite() { sandbox_ = std::make_unique<SandboxProcess>(); }
  static void TearDownTestSuite() { sandbox_.reset(); }

  // Posts the document through the gateway form, with P_FUNCAO set to assinaStrCert and P_TAG
  // naming the element to sign. Transport and status problems are recorded with EXPECT rather than
  // ASSERT, because a static helper that returns a value cannot stop the test. The body is
  // returned either way, so the caller's parse check reports it.
  static std::string sign(const std::string &xml, const std::string &tag) {
    HttpResult r = post_form(sandbox_->url(), gateway_body("assinaStrCert", xml, tag));
    EXPECT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
    EXPECT_EQ(r.status, 200);
    return r.body;
  }

  static std::unique_ptr<SandboxProcess> sandbox_;
};
// Out-of-class definition that the static member needs; it stays empty until SetUpTestSuite runs.
std::unique_ptr<SandboxProcess> SandboxSigning::sandbox_;

// An NFC-e with `items` copies of its item: large enough to pass 8 KB of form.
std::string nfce_with_items(int items) {
  // Puts 'items' renumbered copies of the fixture's first det block in that block's place. The
  // block runs from the first <det nItem="1"> to the first </det>, and the +6 includes that
  // closing tag's 6 characters.
  std::string xml = read_fixture("nfce_unsigned.xml");
  const size_t begin = xml.find("<det nItem=\"1\">");
  const size_t end = xml.find("</det>") + 6;
  const std::string det = xml.substr(begin, end - begin);
  std::string all;
  for (int i = 1; i <= items; ++i) {
    std::string copy = det;
    // The 15-character opening tag is swapped for one carrying i, so 60 items yield nItem 1
    // through 60 in order.
    copy.replace(0, 15, "<det nItem=\"" + std::to_string(i) + "\">");
    all += copy;
  }
  return xml.replace(begin, end - begin, all);
}

// One signing case: what is posted, where the Signature must land and what checks the result. An
// empty uri means the Reference must carry URI="", because attribute() answers "<missing>" when
// the attribute is absent.
struct SignCase {
  const char *name;
  std::string xml;
  const char *tag;
  const char *uri;         // expected Reference URI
  const char *sig_parent;  // element that holds the Signature
  const char *before_sig;  // element right before it
  const char *schema;      // official schema the signed document must pass, or ""
};

TEST_F(SandboxSigning, SignaturesVerifyAndDigestsRecompute) {
  const std::string key = "35261212345678000199650010000000011000000019";
  // The two NFC-e cases reference "#NFe" plus the key, and the event references its own Id. The
  // last two cases have no Id to point at, so their URI stays empty. Only the qrcode case has no
  // element before the Signature, which must then close the qrcode root itself.
  const SignCase cases[] = {
      {"nfce", read_fixture("nfce_unsigned.xml"), "infNFe", "#NFe" "35261212345678000199650010000000011000000019",
       "NFe", "infNFe", "nfe_v4.00.xsd"},
      {"nfce 60 items", nfce_with_items(60), "infNFe",
       "#NFe35261212345678000199650010000000011000000019", "NFe", "infNFe", "nfe_v4.00.xsd"},
      {"cancellation event", read_fixture("envEvento_unsigned.xml"), "infEvento",
       "#ID110111" "35261212345678000199650010000000011000000019" "01", "evento", "infEvento",
       "envEventoCancNFe_v1.00.xsd"},
      {"qrcode root", "<qrcode>" + key + "|2|2|1|A1B2C3D4E5F60718293A4B5C6D7E8F9012345678</qrcode>",
       "qrcode", "", "qrcode", "", ""},
      {"report Mensagem without Id",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Manutencao Versao=\"1.0\"><Mensagem>"
       "<Recibo>1234567890</Recibo></Mensagem></Manutencao>",
       "Mensagem", "", "Manutencao", "Mensagem", ""},
  };
  for (const SignCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = sign(c.xml, c.tag);
    XmlDoc doc = parse_xml(answer);
    ASSERT_TRUE(doc) << answer;
    // find_element searches depth-first from the root and matches local names only, so this is the
    // first Signature in document order whatever its prefix; its namespace is checked next.
    xmlNode *sig = find_element(xmlDocGetRootElement(doc.get()), "Signature");
    ASSERT_NE(sig, nullptr) << answer;
    ASSERT_NE(sig->ns, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(sig->ns->href), "http://www.w3.org/2000/09/xmldsig#");
    EXPECT_EQ(attribute(find_element(sig, "Reference"), "URI"), c.uri);
    EXPECT_STREQ(reinterpret_cast<const char *>(sig->parent->name), c.sig_parent);
    // With a named predecessor, the nearest preceding element sibling (text and whitespace
    // skipped) must be that element, and no element may follow the Signature. Otherwise the
    // Signature must simply be its parent's last element child.
    if (*c.before_sig) {
      xmlNode *before = sig->prev;
      while (before && before->type != XML_ELEMENT_NODE) before = before->prev;
      ASSERT_NE(before, nullptr);
      EXPECT_STREQ(reinterpret_cast<const char *>(before->name), c.before_sig);
      EXPECT_EQ(next_element(sig), nullptr) << "Signature must close its parent";
    } else {
      EXPECT_EQ(last_element_child(sig->parent), sig);
    }
    EXPECT_NE(find_element(sig, "X509Certificate"), nullptr);

    const std::string digest = text_of(find_element(sig, "DigestValue"));
    // The DigestValue must equal the SHA-1 of the canonical form that recompute_digest rebuilds
    // without xmlsec.
    EXPECT_EQ(recompute_digest(answer), digest);
    // What the package keeps as FDigestValue.
    const size_t at = answer.find("<DigestValue>");
    ASSERT_NE(at, std::string::npos);
    // '<DigestValue>' is 13 characters and a base64 SHA-1 is 28, so these are the raw bytes right
    // after the tag; whitespace or line breaks inside the value would make them differ.
    EXPECT_EQ(answer.substr(at + 13, 28), digest);

    if (xmlsec1_present()) {
      std::string out;
      // The sandbox's certificate is the trust anchor, and c.tag is the element whose Id attribute
      // xmlsec1 is told to register.
      EXPECT_EQ(xmlsec1_verify(answer, sandbox_->certificate_path(), c.tag, &out), 0) << out;
    }
    // Schema validation runs only for cases that name a schema, and only when the official schema
    // files are present.
    if (*c.schema && schemas_present()) {
      EXPECT_EQ(schema_errors(answer, c.schema), "");
    }
  }
  // Skipping after the loop keeps all the other checks counted while still reporting that the
  // command-line part did not run.
  if (!xmlsec1_present()) GTEST_SKIP() << "xmlsec1 not installed: CLI verification skipped";
}

TEST_F(SandboxSigning, AlteredDocumentFailsVerification) {
  std::string answer = sign(read_fixture("nfce_unsigned.xml"), "infNFe");
  // The parsed document is a temporary that lives until the end of this full expression, so the
  // DigestValue text is copied out before the document is freed.
  const std::string digest = text_of(find_element(xmlDocGetRootElement(parse_xml(answer).get()), "DigestValue"));
  const size_t at = answer.find("<vNF>25.00</vNF>");
  ASSERT_NE(at, std::string::npos);
  // The 16-character total 25.00 becomes 2.50, which changes the signed content while leaving the
  // stored DigestValue as it was.
  answer.replace(at, 16, "<vNF>2.50</vNF>");
  EXPECT_NE(recompute_digest(answer), digest);
  if (!xmlsec1_present()) GTEST_SKIP() << "xmlsec1 not installed";
  std::string out;
  EXPECT_NE(xmlsec1_verify(answer, sandbox_->certificate_path(), "infNFe", &out), 0) << out;
}

// The package escapes "%", "+" and "&" in P_XML and leaves spaces, quotes and "="
// raw; the sandbox must sign exactly the document the package meant.
TEST_F(SandboxSigning, DecodesTheRequestAsTheFormWasWritten) {
  const std::string xml = read_fixture("nfce_unsigned.xml");
  // P_XML goes out with only %, + and & escaped, so the infCpl text below arrives partly
  // percent-encoded and partly raw.
  const std::string body = gateway_body("assinaStrCert", xml, "infNFe");
  HttpResult r = post_form(sandbox_->url(), body);
  ASSERT_EQ(r.code, CURLE_OK);
  XmlDoc doc = parse_xml(r.body);
  ASSERT_TRUE(doc) << r.body;
  // This text holds all three escaped characters; reading + as a space, or & as a field separator,
  // would alter or cut it.
  EXPECT_EQ(text_of(find_element(xmlDocGetRootElement(doc.get()), "infCpl")),
            "Pague 2+1 & ganhe 10% no proximo pedido");
  // The sandbox records the raw body it received, and that body must be byte for byte what curl
  // sent.
  EXPECT_EQ(sandbox_->last_request(), body);
  // Everything before the Signature is the document as sent.
  const std::string original_head = xml.substr(0, xml.find("</infNFe>"));
  EXPECT_EQ(r.body.substr(0, original_head.size()), original_head);
}

TEST_F(SandboxSigning, UnusableRequestsGetTheErrorDocument) {
  const struct {
    std::string body;
    const char *motivo;
  } cases[] = {
      {gateway_body("assinaStrCert", "<NFe><infNFe Id=\"NFe1\"></NFe>", "infNFe"), "XML mal formado"},
      {gateway_body("assinaStrCert", "", "infNFe"), "XML mal formado"},
      {gateway_body("assinaStrCert", "<envEvento><evento/></envEvento>", "infEvento"),
       "Elemento infEvento nao encontrado no documento"},
      {gateway_body("assinaStrCert", "<qrcode>x</qrcode>", ""), "P_TAG vazio"},
      {gateway_body("assinaStrCert", "<a><b Id=\"\"/></a>", "b"), "Atributo Id vazio"},
      {gateway_body("inutilizaNFCe", "<inutNFe/>", ""), "Funcao inutilizaNFCe nao disponivel"},
      {"P_XML=%3Ca%2F%3E", "P_FUNCAO ausente"},
  };
  // Each body is broken in exactly one way: unclosed element, empty document, missing element,
  // empty tag, empty Id, unsupported function, or no P_FUNCAO. Each must still get HTTP 200 with
  // an erro root, cStat 999 and an xMotivo containing the expected phrase.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    HttpResult r = post_form(sandbox_->url(), c.body);
    ASSERT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.status, 200);
    XmlDoc doc = parse_xml(r.body);
    ASSERT_TRUE(doc) << r.body;
    xmlNode *root = xmlDocGetRootElement(doc.get());
    EXPECT_STREQ(reinterpret_cast<const char *>(root->name), "erro");
    EXPECT_EQ(text_of(find_element(root, "cStat")), "999");
    EXPECT_NE(text_of(find_element(root, "xMotivo")).find(c.motivo), std::string::npos) << r.body;
  }
}

}  // namespace
}  // namespace kor::test::sandbox
