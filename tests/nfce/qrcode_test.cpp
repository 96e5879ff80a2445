// The QR link: every version and form against links written out by hand (hashes computed
// here with OpenSSL), the version-3 contingency signature verified with the sandbox's
// certificate, infNFeSupl, and the links against the qrCode pattern of the official layout.
#include <gtest/gtest.h>
#include <libxml/xmlregexp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <pugixml.hpp>
#include <sstream>

#include "hostlib/datetime.h"
#include "hostlib/digest.h"
#include "hostlib/settings.h"
#include "nfce/qrcode.h"
#include "package/funcoes_nfce.h"
#include "package/log.h"
#include "support/sandbox_process.h"
#include "support/test_database.h"
#include "support/xml_schema.h"

namespace kor {
namespace {

const std::string kUrl = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?";
const std::string kUrlChave = "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta";
const std::string kChave = "35261212345678000199650010000000011000000019";   // emission type 1
const std::string kChave9 = "35261212345678000199650010000000019000000014";  // emission type 9
// kDigest is the value passed to gerarLinkQRCodeNFCe, while kDigestHex is the value the expected
// links carry in digVal and in the version-2 contingency fields.
const std::string kDigest = "kP0F9ZzQm1s7dCq3Vb8Xy2Lh4Tw=";
const std::string kDigestHex = "6B503046395A7A516D317337644371335662385879324C683454773D";
// The CSC is appended to the hashed text, and it must never appear in the log; the last check of
// LinksOfEveryVersionAndForm enforces this.
const std::string kCsc = "A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2";

// The fixed clock drives the module and also names the log file; its time gives the stamp that
// new_log_lines strips.
DateTime fixed_clock() { return {2026, 12, 13, 10, 30, 0}; }

// Returns the SHA-1 digest as 40 upper-case hex characters (20 bytes). EXPECT is used so that a
// failed digest is recorded and the test goes on.
std::string openssl_sha1_upper(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EXPECT_EQ(1, EVP_Digest(text.data(), text.size(), md, &n, EVP_sha1(), nullptr));
  std::string hex;
  char buf[3];
  for (unsigned int i = 0; i < n; ++i) {
    // %02X prints two upper-case hex digits, and buf has room for those two plus the terminator.
    std::snprintf(buf, sizeof buf, "%02X", md[i]);
    hex += buf;
  }
  return hex;
}

std::string read_file(const std::filesystem::path& p) {
  // A missing file gives an empty stream, so the function returns an empty string.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True when the RSA-SHA1 signature (Base64) of `text` verifies with the certificate's key.
bool verifies(const std::string& text, const std::string& signature_b64, const std::filesystem::path& cert_pem) {
  // A certificate file that cannot be opened counts as a failed verification.
  std::unique_ptr<FILE, decltype(&fclose)> f(fopen(cert_pem.c_str(), "r"), fclose);
  if (!f) return false;
  // Only the first certificate in the PEM file is read.
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr), X509_free);
  if (!cert) return false;
  // X509_get_pubkey returns its own reference to the key, which the unique_ptr releases.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(X509_get_pubkey(cert.get()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  const std::string sig = decodeBase64(signature_b64);
  // The && chain short-circuits, so a null key or context, or a failed init, gives false.
  // EVP_DigestVerify returns 1 only when the signature matches the exact bytes of text.
  return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
}

// The qrCode patterns of the official layout (the value must match one of them).
std::vector<std::string> qrcode_patterns() {
  pugi::xml_document xsd;
  std::vector<std::string> out;
  // If the layout cannot be loaded, the list is empty, and the size check in
  // LinksMatchTheLayoutAndTheDocumentValidates fails.
  if (!xsd.load_file((test::schema_dir() / "nfe" / "leiauteNFe_v4.00.xsd").c_str())) return out;
  // find_node returns the first xs:element named qrCode in depth-first order. If there is none, qr
  // is a null node and select_nodes below finds nothing.
  const pugi::xml_node qr = xsd.find_node([](pugi::xml_node n) {
    return std::string_view(n.name()) == "xs:element" && std::string_view(n.attribute("name").value()) == "qrCode";
  });
  // Each xs:pattern under that element adds its value attribute, in document order.
  for (pugi::xpath_node p : qr.select_nodes(".//*[local-name()='pattern']")) out.push_back(p.node().attribute("value").value());
  return out;
}

// Which pattern (0-based) the link matches, or -1.
int matching_pattern(const std::vector<std::string>& patterns, const std::string& link) {
  // Each pattern is compiled again on every call and freed by the unique_ptr when the loop moves
  // on.
  for (size_t i = 0; i < patterns.size(); ++i) {
    std::unique_ptr<xmlRegexp, decltype(&xmlRegFreeRegexp)> re(
        xmlRegexpCompile(reinterpret_cast<const xmlChar*>(patterns[i].c_str())), xmlRegFreeRegexp);
    EXPECT_NE(re, nullptr) << patterns[i];
    // XML Schema patterns match the whole value, so a link with extra text at either end does not
    // match. A pattern that fails to compile is reported and skipped.
    if (re && xmlRegexpExec(re.get(), reinterpret_cast<const xmlChar*>(link.c_str())) == 1) return static_cast<int>(i);
  }
  return -1;
}

// One link of the table. The expected link is `sem_hash` followed by the SHA-1 (upper case)
// of `hashed` + CSC when `hashed` is given, else `sem_hash` alone.
struct LinkCase {
  const char* name;
  bool online;
  const char* versao;
  const char* chave;
  const char* doc;
  const char* data;
  const char* idToken;
  // vNF is printed with two decimals in the links; for example, 1234.5 becomes 1234.50.
  double vNF, vICMS;
  // The full expected link, minus any hash appended at the end.
  std::string sem_hash;
  std::string hashed;  // empty: nothing is hashed or logged
};

const std::string kParams100 = "chNFe=" + kChave + "&nVersao=100&tpAmb=2";
// The shared tail of the version-100 links: the emission time, the amounts, digVal and the token.
const std::string kTail100 = "&dhEmi=323032362D31322D31335431303A31353A33302D30333A3030&vNF=1234.50&vICMS=0.00&digVal=" +
                             kDigestHex + "&cIdToken=000001";

// Fields: name, online, version, key, consumer document, emission date, token, vNF, vICMS, link
// before the hash, and hashed text. For "2 online", the expected link is kUrl + "p=" + kChave +
// "|2|2|1|" followed by the upper-case SHA-1 of kChave + "|2|2|1" + kCsc. A version that is not
// handled, "4" or empty, must give an empty link and no log line.
const LinkCase kCases[] = {
    {"100 online, no consumer document: no cDest", true, "100", kChave.c_str(), "", "2026-12-13T10:15:30", "000001",
     1234.5, 0, kUrl + kParams100 + kTail100 + "&cHashQRCode=", kParams100 + kTail100},
    {"100 contingency, blank document: no cDest", false, "100", kChave.c_str(), "   ", "2026-12-13T10:15:30", "000001",
     1234.5, 0, kUrl + kParams100 + kTail100 + "&cHashQRCode=", kParams100 + kTail100},
    {"100 with a CPF: cDest follows tpAmb", true, "100", kChave.c_str(), "12345678909", "2026-12-13T10:15:30",
     "000001", 1234.5, 0, kUrl + kParams100 + "&cDest=12345678909" + kTail100 + "&cHashQRCode=",
     kParams100 + "&cDest=12345678909" + kTail100},
    {"2 online: token without leading zeros", true, "2", kChave.c_str(), "12345678909", "2026-12-13T10:15:30",
     "000001", 1234.5, 10, kUrl + "p=" + kChave + "|2|2|1|", kChave + "|2|2|1"},
    {"2 online: inner zeros of the token kept", true, "2", kChave.c_str(), "", "2026-12-13T10:15:30", "100200", 1, 0,
     kUrl + "p=" + kChave + "|2|2|100200|", kChave + "|2|2|100200"},
    {"2 contingency: same day", false, "2", kChave9.c_str(), "", "2026-12-13T10:15:30", "000001", 1234.5, 0,
     kUrl + "p=" + kChave9 + "|2|2|13|1234.50|" + kDigestHex + "|1|",
     kChave9 + "|2|2|13|1234.50|" + kDigestHex + "|1"},
    {"2 contingency: 01:30 at -03:00 is the day before", false, "2", kChave9.c_str(), "", "2026-12-13T01:30:00",
     "000001", 0, 0, kUrl + "p=" + kChave9 + "|2|2|12|0.00|" + kDigestHex + "|1|",
     kChave9 + "|2|2|12|0.00|" + kDigestHex + "|1"},
    {"2 contingency: the day before crosses the month", false, "2", kChave9.c_str(), "", "2027-01-01T00:30:00",
     "000001", 7.1, 0, kUrl + "p=" + kChave9 + "|2|2|31|7.10|" + kDigestHex + "|1|",
     kChave9 + "|2|2|31|7.10|" + kDigestHex + "|1"},
    {"3 online: three fields", true, "3", kChave.c_str(), "12345678909", "2026-12-13T10:15:30", "000001", 1234.5, 0,
     kUrl + "p=" + kChave + "|3|2", ""},
    {"unknown version: no link", true, "4", kChave.c_str(), "", "2026-12-13T10:15:30", "000001", 1, 0, "", ""},
    {"unknown version in contingency: no link", false, "", kChave9.c_str(), "", "2026-12-13T10:15:30", "000001", 1, 0,
     "", ""},
};

std::string expected_link(const LinkCase& c) {
  // The CSC is hashed together with the fields but is not part of the link itself.
  return c.hashed.empty() ? c.sem_hash : c.sem_hash + openssl_sha1_upper(c.hashed + kCsc);
}

class QRCode : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own temporary base directory and SQLite file, so the log of one test
    // never reaches another.
    set_base_dir(base.path());
    set_connection_string("sqlite3://db=" + (base.path() / "host.db").string());
    set_clock_for_tests(fixed_clock);
    // A fresh module is created for each test, after the clock is set.
    module = std::make_unique<TrdmFuncoesNFCe>();
  }
  void TearDown() override {
    // The module is released before the global settings are cleared, which reverses the order of
    // SetUp.
    module.reset();
    set_clock_for_tests(nullptr);
    set_connection_string("");
    set_base_dir({});
  }

  std::string link(const LinkCase& c) {
    // The "2" is the environment that appears as tpAmb=2 in the links, and "-03:00" is the offset
    // used for the emission time and for the contingency day.
    return module->gerarLinkQRCodeNFCe(c.online, kUrl, c.chave, c.versao, "2", c.doc, c.data, "-03:00", kDigest,
                                       c.idToken, kCsc, c.vNF, c.vICMS);
  }

  // The log's lines written since the last call, without their time stamps.
  std::vector<std::string> new_log_lines() {
    // The whole log is read again on each call, and the first log_read_ lines are skipped. A
    // missing log file gives no lines.
    std::ifstream in(NFCeDebugPath(fixed_clock()));
    std::vector<std::string> lines;
    std::string line;
    // The fixed clock makes every stamp identical; lines without the stamp are kept whole.
    const std::string stamp = "13/12/2026 10:30:00 - ";
    for (size_t n = 0; std::getline(in, line); ++n)
      if (n >= log_read_) lines.push_back(line.rfind(stamp, 0) == 0 ? line.substr(stamp.size()) : line);
    // Advancing by the number of lines returned means the next call sees only lines written after
    // this one.
    log_read_ += lines.size();
    return lines;
  }

  test::TempDir base;
  std::unique_ptr<TrdmFuncoesNFCe> module;
  size_t log_read_ = 0;
};

TEST_F(QRCode, LinksOfEveryVersionAndForm) {
  for (const LinkCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expected_link(c), link(c));
    // What was hashed is logged with the CSC masked; the CSC itself never reaches the log.
    const std::vector<std::string> expected_log =
        c.hashed.empty() ? std::vector<std::string>{} : std::vector<std::string>{"stConcatQR   =" + c.hashed + "********"};
    EXPECT_EQ(expected_log, new_log_lines());
  }
  // The full log is searched after all cases, so a CSC logged by any of them is caught.
  EXPECT_EQ(read_file(NFCeDebugPath(fixed_clock())).find(kCsc), std::string::npos);
}

TEST_F(QRCode, DatesThatDoNotParseRaise) {
  // A date written as day/month/year does not parse and raises.
  EXPECT_THROW(module->gerarLinkQRCodeNFCe(true, kUrl, kChave, "100", "2", "", "13/12/2026", "-03:00", kDigest,
                                           "000001", kCsc, 1, 0),
               std::invalid_argument);
  // The date parses here, but the offset is empty, and the version-2 contingency form needs the
  // offset to find the day.
  EXPECT_THROW(module->gerarLinkQRCodeNFCe(false, kUrl, kChave9, "2", "2", "", "2026-12-13T10:15:30", "", kDigest,
                                           "000001", kCsc, 1, 0),
               std::invalid_argument);
}

TEST_F(QRCode, InfNFeSuplByVersionAndForm) {
  const std::string link = kUrl + "chNFe=1&nVersao=100&tpAmb=2";
  // The version-100 online form carries | where the link has &.
  const std::string piped = kUrl + "chNFe=1|nVersao=100|tpAmb=2";
  const std::string url = "<urlChave>" + kUrlChave + "</urlChave>";
  struct Case {
    const char* name;
    std::string link;
    const char* versao;
    bool online;
    const char* layout;
    std::string expected;
  } cases[] = {
      {"2 online: CDATA", link, "2", true, "4.00",
       "<infNFeSupl><qrCode><![CDATA[" + link + "]]></qrCode>" + url + "</infNFeSupl>"},
      {"100 online: CDATA with | for &", link, "100", true, "4.00",
       "<infNFeSupl><qrCode><![CDATA[" + piped + "]]></qrCode>" + url + "</infNFeSupl>"},
      {"3 online: plain text, escaped", link, "3", true, "4.00",
       "<infNFeSupl><qrCode>" + kUrl + "chNFe=1&amp;nVersao=100&amp;tpAmb=2</qrCode>" + url + "</infNFeSupl>"},
      {"other version online: no qrCode", "", "4", true, "4.00", "<infNFeSupl>" + url + "</infNFeSupl>"},
      {"100 contingency: CDATA unchanged", link, "100", false, "4.00",
       "<infNFeSupl><qrCode><![CDATA[" + link + "]]></qrCode>" + url + "</infNFeSupl>"},
      {"3 contingency: CDATA", link, "3", false, "4.00",
       "<infNFeSupl><qrCode><![CDATA[" + link + "]]></qrCode>" + url + "</infNFeSupl>"},
      {"other version in contingency: empty qrCode", "", "", false, "4.00",
       "<infNFeSupl><qrCode><![CDATA[]]></qrCode>" + url + "</infNFeSupl>"},
      {"layout 3.10: no urlChave", link, "2", true, "3.10",
       "<infNFeSupl><qrCode><![CDATA[" + link + "]]></qrCode></infNFeSupl>"},
      {"a link holding ]]> stays one text", "a]]>b", "2", true, "3.10",
       "<infNFeSupl><qrCode><![CDATA[a]]]]><![CDATA[>b]]></qrCode></infNFeSupl>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string supl = build_infNFeSupl(c.link, c.versao, c.online, kUrlChave, c.layout);
    EXPECT_EQ(c.expected, supl);
    pugi::xml_document doc;
    // Every fragment built must parse as XML on its own.
    ASSERT_TRUE(doc.load_string(supl.c_str()));
    std::string text;  // every section of the element
    // Joining every CDATA and text child gives back the text of the link, as "a]]" + ">b" does in
    // the last case.
    for (pugi::xml_node part : doc.child("infNFeSupl").child("qrCode").children()) text += part.value();
    // The version-100 online form is left out, because its text has | where the link has &.
    if (std::string_view(c.versao) != "100" || !c.online) {
      EXPECT_EQ(c.link, text);
    }
  }
}

TEST_F(QRCode, InfNFeSuplGoesRightAfterInfNFe) {
  // infNFeSupl goes right after the closing infNFe, before Signature.
  EXPECT_EQ("<enviNFe><NFe><infNFe Id=\"x\"><a/></infNFe><S/><Signature/></NFe></enviNFe>",
            insert_infNFeSupl("<enviNFe><NFe><infNFe Id=\"x\"><a/></infNFe><Signature/></NFe></enviNFe>", "<S/>"));
  // A bare NFe with a self-closing infNFe is refused with runtime_error.
  EXPECT_THROW(insert_infNFeSupl("<NFe><infNFe Id=\"x\"/></NFe>", "<S/>"), std::runtime_error);
}

// The version-3 contingency link and a signed document carrying each form, with the sandbox.
class QRCodeSandbox : public QRCode {
 protected:
  void SetUp() override {
    QRCode::SetUp();
    // These fields point the module's gateway calls at the sandbox, with the test certificate and
    // a timeout of 10.
    module->FCertificadoNFCe = "CERT-TESTE";
    module->FUrlServicoNFCe = sandbox.url();
    module->FTimeoutNFCe = "10";
  }
  // The default date of 01:30 at -03:00 makes the day field 12. vNF 1234.5 appears as 1234.50, and
  // vICMS does not appear in the fields.
  std::string contingencia3(const std::string& doc, const std::string& data = "2026-12-13T01:30:00") {
    return module->gerarLinkQRCodeNFCe(false, kUrl, kChave9, "3", "2", doc, data, "-03:00", kDigest, "000001", kCsc,
                                       1234.5, 10);
  }
  test::SandboxProcess sandbox;
};

TEST_F(QRCodeSandbox, Version3ContingencySignatureVerifiesWithTheGatewayCertificate) {
  struct Case {
    const char* name;
    const char* doc;
    std::string fields;
  } cases[] = {
      {"CPF", "12345678909", kChave9 + "|3|2|12|1234.50|2|12345678909"},
      {"CNPJ", "12345678000199", kChave9 + "|3|2|12|1234.50|1|12345678000199"},
      {"no consumer: empty type and document keep their separators", "", kChave9 + "|3|2|12|1234.50||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = contingencia3(c.doc);
    // The link is kUrl + "p=" + fields + "|" followed by the Base64 signature, which runs to the
    // end of the link.
    const std::string prefix = kUrl + "p=" + c.fields + "|";
    ASSERT_EQ(prefix, got.substr(0, prefix.size()));
    const std::string signature = got.substr(prefix.size());
    EXPECT_TRUE(verifies(c.fields, signature, sandbox.certificate_path())) << signature;
    // One extra space makes verification fail, so the signature covers exactly these fields.
    EXPECT_FALSE(verifies(c.fields + " ", signature, sandbox.certificate_path()));

    // FDigestValue is the gateway's digest of <qrcode>fields</qrcode> (its canonical form).
    EXPECT_EQ(encodeBase64(sha1_bytes("<qrcode>" + c.fields + "</qrcode>")), module->FDigestValue);

    const std::vector<std::string> log = new_log_lines();
    ASSERT_GE(log.size(), 3u);
    // The fields are logged before signing as stConcatQR, sent wrapped in qrcode as P_XML, and
    // logged again as stConcatQR2. There is no masked CSC, since no hash is made here.
    EXPECT_EQ("stConcatQR   =" + c.fields, log.front());
    EXPECT_EQ("P_XML=<qrcode>" + c.fields + "</qrcode>", log[4]);
    EXPECT_EQ("stConcatQR2   =" + c.fields, log.back());
  }
}

TEST_F(QRCodeSandbox, Version3ContingencyWithoutASignatureRaises) {
  // The sandbox is told to fail with HTTP 500 when signing is requested.
  sandbox.set_fault("http500", 1);
  EXPECT_THROW(contingencia3("12345678909"), QRCodeSemAssinatura);
  // Within the same call the failed gateway is not asked again.
  EXPECT_THROW(contingencia3("12345678909"), QRCodeSemAssinatura);
  EXPECT_EQ(1, sandbox.request_count());

  // An answer that is an error document: the gateway's reason is in the message.
  try {
    // An error answer has no signature, so the exception message carries its cStat and xMotivo as
    // "999 - reason".
    assinatura_qrcode("<erro><cStat>999</cStat><xMotivo>Certificado nao encontrado</xMotivo></erro>");
    ADD_FAILURE() << "no signature in the answer";
  } catch (const QRCodeSemAssinatura& e) {
    EXPECT_NE(std::string(e.what()).find("999 - Certificado nao encontrado"), std::string::npos) << e.what();
  }
}

// Every link the package writes matches the layout's qrCode pattern, and a signed NFC-e with
// its infNFeSupl is valid against the official schema.
TEST_F(QRCodeSandbox, LinksMatchTheLayoutAndTheDocumentValidates) {
  KOR_REQUIRE_NFE_SCHEMA();
  const std::vector<std::string> patterns = qrcode_patterns();
  // The layout's qrCode element has exactly five patterns.
  ASSERT_EQ(5u, patterns.size());
  // The check is live: a version-2 token with its leading zeros is refused.
  EXPECT_EQ(-1, matching_pattern(patterns, kUrl + "p=" + kChave + "|2|2|000001|" + std::string(40, 'A')));

  struct Built {
    std::string name, link, versao;
    bool online;
  };
  std::vector<Built> links;
  // Only versions starting with 1, 2 or 3 are kept. The unhandled "4" and "" give empty links, and
  // for "" the first character is the terminator.
  for (const LinkCase& c : kCases)
    if (*c.versao == '1' || *c.versao == '2' || *c.versao == '3') links.push_back({c.name, link(c), c.versao, c.online});
  // The version-3 contingency links need the sandbox to sign them, so they are built here and not
  // taken from kCases.
  links.push_back({"3 contingency, CPF", contingencia3("12345678909"), "3", false});
  links.push_back({"3 contingency, no consumer", contingencia3(""), "3", false});
  for (const Built& b : links) {
    SCOPED_TRACE(b.name + ": " + b.link);
    EXPECT_GE(matching_pattern(patterns, b.link), 0);
    // Every link must also stay between 60 and 1000 characters.
    EXPECT_GE(b.link.size(), 60u);
    EXPECT_LE(b.link.size(), 1000u);
  }

  std::string signed_nfe;
  // The unsigned fixture is signed through the gateway's assinaStrCert over the infNFe tag, and
  // the result goes to signed_nfe.
  ASSERT_TRUE(module->conectaNFCeService(
      "assinaStrCert", read_file(std::filesystem::path(KOR_SOURCE_DIR) / "tests/sandbox/fixtures/nfce_unsigned.xml"),
      "CERT-TESTE", "", "", "", "", "", "", "", "infNFe", sandbox.url(), "10", "N", "", signed_nfe));
  for (const Built& b : links) {
    if (b.versao == "100") continue;  // its document form carries "|" for "&", restored by the gateway
    SCOPED_TRACE(b.name);
    // Each link's infNFeSupl, built for layout 4.00, is put into the signed NFe, and the whole
    // document must be valid against the schema.
    const std::string doc = insert_infNFeSupl(signed_nfe, build_infNFeSupl(b.link, b.versao, b.online, kUrlChave, "4.00"));
    EXPECT_EQ("", test::nfe_schema_errors(doc));
  }
}

}  // namespace
}  // namespace kor
