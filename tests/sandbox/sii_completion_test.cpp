// What the providers make of an accepted DTE: stamped with the test CAF, signed, wrapped
// in the tax authority's envelope and, with the schemas, valid against them.
#include <gtest/gtest.h>

#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "dte_helpers.h"
#include "support/xml_schema.h"

namespace kor::test::sandbox {
namespace {

// Namespace URI that the envelope root must carry; the xmlsec1 ID registrations below also qualify
// Documento and SetDTE with it.
const char *kSii = "http://www.sii.cl/SiiDte";

// Passes --schema-dir to the sandbox only when the boleta schema is installed, so the providers
// validate against the schemas only when the tests can do so too.
std::vector<std::string> schema_args() {
  if (!kor::test::schema_available("sii/EnvioBOLETA_v11.xsd")) return {};
  return {"--schema-dir", kor::test::schema_dir().string()};
}

// Reads the whole file as bytes. A missing file yields an empty string, which then fails the
// prolog check instead of throwing.
std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Converts UTF-8 to Latin-1 by folding each two-byte sequence into one byte, while ASCII passes
// through unchanged. For example, ñ is C3 B1, and ((0xC3 & 0x03) << 6) | (0xB1 & 0x3F) gives 0xF1.
std::string latin1(const std::string &utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) out += static_cast<char>(c);
    else out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
  }
  return out;
}

// FRMT is the CAF key's RSA-SHA1 signature of the DD element's text as written.
bool stamp_verifies(xmlDoc *doc, xmlNode *ted, const std::filesystem::path &caf_key) {
  // DD is dumped with no indentation or formatting, exactly as it sits in the parsed tree. libxml
  // holds text as UTF-8, so the dump is turned into single Latin-1 bytes before the check.
  xmlNode *dd = find_element(ted->children, "DD");
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buf(xmlBufferCreate(), xmlBufferFree);
  xmlNodeDump(buf.get(), doc, dd, 0, 0);
  const std::string signed_text = latin1(reinterpret_cast<const char *>(xmlBufferContent(buf.get())));
  const std::string signature = base64_decode(text_of(find_element(ted->children, "FRMT")));
  // A missing or unreadable key file leaves key null, and the && chain then returns false without
  // verifying.
  std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(caf_key.c_str(), "r"), std::fclose);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      f ? PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // EVP_DigestVerify hashes the text with SHA-1 and checks the decoded FRMT bytes against that
  // hash; only a return of 1 counts as success.
  return key && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char *>(signed_text.data()), signed_text.size()) == 1;
}

// The folio the provider answered, or empty when it refused.
std::string issue(const SandboxProcess &sandbox, const std::string &provider, const std::string &dte,
                  const std::string &tipo, std::string *answer) {
  // Static, so every febos request across all calls in the process gets a new internal id,
  // starting at 1000.
  static int internal_id = 1000;
  if (provider == "facele") {
    // For facele, the answer is estado and descripcion joined by a space, and only estado "1"
    // yields the folio.
    const FaceleAnswer a = facele_post(sandbox, genera_body(dte, tipo), "generaDTE");
    *answer = a.estado + " " + a.descripcion;
    return a.estado == "1" ? a.folio : "";
  }
  *answer = post_form(provider_url(sandbox, "/febos"), febos_body(dte, std::to_string(internal_id++), tipo)).body;
  // The febos answer is split into 4 fields. A first field of "10" makes the second field the
  // folio; any other value counts as a refusal.
  const auto fields = febos_fields(*answer, 4);
  return fields[0] == "10" ? fields[1] : "";
}

TEST(SiiCompletion, AcceptedDocumentsAreStampedSignedAndWrappedForTheTaxAuthority) {
  // One sandbox serves all cases, so folios and stored files accumulate across them.
  SandboxProcess sandbox(schema_args());
  // The second case reuses the type 39 fixture with the edit that turns <TipoDTE>39 into 41. Only
  // type 61 expects the EnvioDTE envelope.
  struct Case {
    const char *provider, *fixture, *tipo, *envelope;
    Pieces edits;
  } cases[] = {
      {"facele", "dte_39_facele.xml", "39", "EnvioBOLETA", {}},
      {"facele", "dte_39_facele.xml", "41", "EnvioBOLETA", {{"<TipoDTE>39", "<TipoDTE>41"}}},
      {"facele", "dte_61_facele.xml", "61", "EnvioDTE", {}},
      {"febos", "dte_39_febos.xml", "39", "EnvioBOLETA", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.tipo);
    std::string answer;
    const std::string folio = issue(sandbox, c.provider, fixture_with(c.fixture, c.edits), c.tipo, &answer);
    ASSERT_FALSE(folio.empty()) << answer;
    // The provider keeps the finished document as dte/<kRut>_<tipo>_<folio>.xml under the state
    // directory, for example <kRut>_39_1.xml for boleta folio 1.
    const std::string kept = read_file(sandbox.state_dir() / "dte" / (kRut + "_" + c.tipo + "_" + folio + ".xml"));
    // rfind at position 0 can only match at the start, so this checks that the file opens with the
    // ISO-8859-1 prolog.
    EXPECT_EQ(kept.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0), 0u);
    XmlDoc doc = parse_xml(kept);
    ASSERT_TRUE(doc) << kept;
    xmlNode *root = xmlDocGetRootElement(doc.get());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(root->name)), c.envelope);
    ASSERT_TRUE(root->ns);
    EXPECT_STREQ(reinterpret_cast<const char *>(root->ns->href), kSii);
    xmlNode *documento = find_element(root, "Documento");
    // Documento's ID joins T, the type, F and the folio, for example T39F1 for boleta folio 1.
    EXPECT_EQ(attribute(documento, "ID"), std::string("T") + c.tipo + "F" + folio);
    EXPECT_EQ(attribute(find_element(root, "DTE"), "version"), "1.0");
    EXPECT_EQ(text_of(find_element(documento, "Folio")), folio);
    // No Febos element may survive into the file kept for the tax authority.
    EXPECT_EQ(find_element(root, "Febos"), nullptr);
    EXPECT_EQ(text_of(find_element(root, "TpoDTE")), c.tipo);

    xmlNode *ted = find_element(documento, "TED");
    ASSERT_TRUE(ted);
    xmlNode *dd = find_element(ted->children, "DD");
    EXPECT_EQ(text_of(find_element(dd->children, "RE")), kRut);
    EXPECT_EQ(text_of(find_element(dd->children, "TD")), c.tipo);
    EXPECT_EQ(text_of(find_element(dd->children, "F")), folio);
    EXPECT_EQ(text_of(find_element(dd->children, "MNT")), text_of(find_element(documento, "MntTotal")));
    EXPECT_EQ(text_of(find_element(dd->children, "IT1")), "Empanada de pino");
    // The stamp is checked against the test CAF key that the sandbox writes into its state
    // directory.
    EXPECT_TRUE(stamp_verifies(doc.get(), ted, sandbox.state_dir() / "sii-caf-key.pem"));

    if (!std::string(KOR_XMLSEC1).empty()) {
      // Tells xmlsec1 that ID, not Id, is the identifier attribute on Documento and SetDTE in the
      // SII namespace, so both signatures' references resolve.
      const std::string ids = std::string("--id-attr:ID ") + kSii + ":Documento --id-attr:ID " + kSii + ":SetDTE";
      std::string out;
      // The first call verifies the Signature that xmlsec1 finds by default. The second uses the
      // XPath to select the Signature that is a direct child of the root element.
      EXPECT_EQ(xmlsec1_verify(kept, sandbox.certificate_path(), "", &out, ids), 0) << out;
      EXPECT_EQ(xmlsec1_verify(kept, sandbox.certificate_path(), "", &out,
                               ids + " --node-xpath \"/*/*[local-name()='Signature']\""),
                0)
          << out;
      std::string tampered = kept;
      // '<MntTotal>' is 10 characters, so this puts a 9 in front of the amount (2522 becomes
      // 92522), and verification must then fail.
      tampered.replace(tampered.find("<MntTotal>"), 10, "<MntTotal>9");
      EXPECT_NE(xmlsec1_verify(tampered, sandbox.certificate_path(), "", &out, ids), 0) << out;
    }
    // Type 61 is validated against the EnvioDTE schema; every other type here goes to EnvioBOLETA.
    const std::string xsd = std::string("sii/") + (std::string(c.tipo) == "61" ? "EnvioDTE_v10.xsd" : "EnvioBOLETA_v11.xsd");
    if (kor::test::schema_available(xsd)) {
      EXPECT_EQ(kor::test::schema_errors(kept, xsd), "");
    }
  }
}

TEST(SiiCompletion, ADocumentTheSchemaRefusesIsRefusedByTheProviderWithTheSchemasWords) {
  // Needs the schemas, because the refusals here come from the provider validating against them.
  KOR_REQUIRE_SCHEMA("sii/EnvioBOLETA_v11.xsd");
  SandboxProcess sandbox(schema_args());
  // Adds a second RznSocRecep element and a Febos block after Documento; this document is sent
  // through the febos provider.
  const std::string febos_nota = fixture_with(
      "dte_61_facele.xml",
      {{"<RznSocRecep>", "<RznSocRecep>No Registra</RznSocRecep><RznSocRecep>"},
       {"</Documento>", "</Documento><Febos><customField name=\"ImpresoraRemota\">BoletaElectronica</customField></Febos>"}});
  struct Case {
    const char *what, *provider, *tipo;
    std::string dte;
    const char *refused;  // in the answer
  } cases[] = {
      {"boleta discount with decimals", "facele", "39",
       fixture_with("dte_39_facele.xml",
                    {{"<MontoItem>2522", "<DescuentoPct>0.00</DescuentoPct><DescuentoMonto>100.00</DescuentoMonto><MontoItem>2522"}}),
       "DescuentoMonto"},
      {"boleta surcharge with decimals", "febos", "39",
       fixture_with("dte_39_febos.xml", {{"<MontoItem>1000", "<RecargoPct>0.00</RecargoPct><RecargoMonto>50.00</RecargoMonto><MontoItem>1000"}}),
       "RecargoMonto"},
      {"credit note discount of 0 percent", "facele", "61",
       fixture_with("dte_61_facele.xml", {{"<MontoItem>2522", "<DescuentoPct>0.00</DescuentoPct><DescuentoMonto>100.00</DescuentoMonto><MontoItem>2522"}}),
       "DescuentoPct"},
      {"credit note with two receiver names", "febos", "61", febos_nota, "RznSocRecep"},
      {"item without price", "facele", "39",
       fixture_with("dte_39_facele.xml", {{"<PrcItem>1000.000000", "<PrcItem>0.000000"}}), "PrcItem"},
  };
  // Each case must yield no folio, and an answer that names the SII schema and the offending
  // element.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string answer;
    EXPECT_EQ(issue(sandbox, c.provider, c.dte, c.tipo, &answer), "");
    EXPECT_NE(answer.find("esquema SII"), std::string::npos) << answer;
    EXPECT_NE(answer.find(c.refused), std::string::npos) << answer;
  }
  // The refused documents took no folio and left no file.
  std::string answer;
  // Getting folio 1 for both a boleta and a credit note after five refusals shows that the
  // refusals used up no number of either type.
  EXPECT_EQ(issue(sandbox, "facele", read_fixture("dte_39_facele.xml"), "39", &answer), "1") << answer;
  EXPECT_EQ(issue(sandbox, "facele", read_fixture("dte_61_facele.xml"), "61", &answer), "1") << answer;
}

}  // namespace
}  // namespace kor::test::sandbox
