/*
 * Builds signed NFC-e documents for the authority tests and sends them to a sandbox process.
 * start_authority launches the sandbox with the fixed clock and the test CSC. signed_nfce numbers
 * the unsigned fixture, lets the caller edit it, derives the 44-character access key from its
 * fields and has the sandbox sign it. qr_supl and batch wrap the signed NFe, and transmit posts
 * the batch and reads the retEnviNFe answer into a Ret. The usual order is start_authority, then
 * signed_nfce, batch (optionally with qr_supl) and transmit; next_number keeps a counter that
 * every test in the process shares.
 */
#include "authority_helpers.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <stdexcept>

namespace kor::test::sandbox {
namespace {

// Returns the text from the first <name> up to the next '<', so it works only for leaf elements
// without attributes. A missing tag throws, naming it.
std::string tag_text(const std::string &xml, const std::string &name) {
  const std::string open = "<" + name + ">";
  const size_t at = xml.find(open);
  if (at == std::string::npos) throw std::runtime_error("no <" + name + "> in the fixture");
  const size_t from = at + open.size();
  return xml.substr(from, xml.find('<', from) - from);
}

// Replaces the text of the first <name> element in place, up to the next '<'.
void set_tag(std::string &xml, const std::string &name, const std::string &value) {
  const std::string open = "<" + name + ">";
  const size_t from = xml.find(open) + open.size();
  xml.replace(from, xml.find('<', from) - from, value);
}

// Left-pads with zeros to width n, for example pad("42", 9) gives "000000042"; s must not be
// longer than n.
std::string pad(const std::string &s, size_t n) { return std::string(n - s.size(), '0') + s; }

// Weights run 2, 3, …, 9 from the rightmost digit and then restart at 2. A remainder of 0 or 1
// gives check digit 0, any other gives 11 minus the remainder. For "12": 2·2 + 1·3 = 7, 7 % 11 =
// 7, so the digit is 4.
char mod11(const std::string &digits43) {
  int sum = 0, weight = 2;
  for (auto it = digits43.rbegin(); it != digits43.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  return static_cast<char>('0' + (sum % 11 < 2 ? 0 : 11 - sum % 11));
}

// A non-empty KOR94000_SCHEMA_DIR overrides the directory compiled in as KOR_SCHEMA_DIR.
std::string schema_root() {
  const char *env = std::getenv("KOR94000_SCHEMA_DIR");
  return env && *env ? env : KOR_SCHEMA_DIR;
}

}  // namespace

// The fixed arguments come first and the caller's extra arguments last, after the schema directory
// when the schemas exist.
std::unique_ptr<SandboxProcess> start_authority(std::vector<std::string> extra) {
  std::vector<std::string> args = {"--clock", kClock, "--csc", kCscId + "=" + kCsc};
  if (schemas_present()) {
    args.push_back("--schema-dir");
    args.push_back(schema_root());
  }
  args.insert(args.end(), extra.begin(), extra.end());
  return std::make_unique<SandboxProcess>(args);
}

// Function-local static, so numbers keep rising across every test in the process; the first call
// returns 101.
int next_number() {
  static int number = 100;
  return ++number;
}

Nfce signed_nfce(const SandboxProcess &sandbox, int number,
                 const std::function<void(std::string &)> &edit) {
  // The edit runs before the key is built, so an edit to a key field (cNF, tpEmis) gives a
  // different key, while other edits keep it.
  std::string xml = read_fixture("nfce_unsigned.xml");
  set_tag(xml, "nNF", std::to_string(number));
  if (edit) edit(xml);
  const std::string dhEmi = tag_text(xml, "dhEmi");
  // Key fields in order: cUF, the year's last two digits and the month from the ISO dhEmi
  // (characters 2–3 and 5–6), CNPJ, mod, serie padded to 3, nNF to 9, tpEmis and cNF to 8.
  const std::string first43 = tag_text(xml, "cUF") + dhEmi.substr(2, 2) + dhEmi.substr(5, 2) +
                              tag_text(xml, "CNPJ") + tag_text(xml, "mod") +
                              pad(tag_text(xml, "serie"), 3) + pad(tag_text(xml, "nNF"), 9) +
                              tag_text(xml, "tpEmis") + pad(tag_text(xml, "cNF"), 8);
  Nfce n;
  n.number = number;
  n.key = first43 + mod11(first43);
  // cDV gets the key's 44th character, the check digit.
  set_tag(xml, "cDV", n.key.substr(43));
  // Skips the 7 characters of `Id="NFe` and overwrites the 44 characters after them with the new
  // key.
  const size_t id = xml.find("Id=\"NFe") + 7;
  xml.replace(id, 44, n.key);

  // The sandbox's gateway function assinaStrCert signs the infNFe element. A transport error, a
  // non-200 status or no Signature in the answer throws with the body.
  const HttpResult r = post_form(sandbox.url(), gateway_body("assinaStrCert", xml, "infNFe"));
  if (r.code != CURLE_OK || r.status != 200 || r.body.find("<Signature") == std::string::npos)
    throw std::runtime_error("signing failed: " + r.body);
  // Keeps the answer from <NFe onward, dropping anything before it.
  n.signed_xml = r.body.substr(r.body.find("<NFe"));
  // Stored so the tests can compare it with the digVal the authority returns.
  n.digest = tag_text(n.signed_xml, "DigestValue");
  return n;
}

std::string qr_supl(const Nfce &n, const std::string &csc_id, const std::string &csc) {
  // Leading zeros are dropped from the CSC id, so "000001" becomes "1".
  const std::string token = csc_id.substr(csc_id.find_first_not_of('0'));
  const std::string fields = n.key + "|2|2|" + token;
  const std::string input = fields + csc;
  unsigned char digest[SHA_DIGEST_LENGTH];
  // The SHA-1 covers the pipe-separated fields followed directly by the CSC.
  SHA1(reinterpret_cast<const unsigned char *>(input.data()), input.size(), digest);
  std::string hash;
  static const char hex[] = "0123456789ABCDEF";
  // Each digest byte becomes two uppercase hex digits, high nibble first, giving 40 characters.
  for (unsigned char c : digest) hash += {hex[c >> 4], hex[c & 15]};
  return "<infNFeSupl><qrCode><![CDATA[https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" +
         fields + "|" + hash +
         "]]></qrCode><urlChave>https://www.homologacao.nfce.fazenda.sp.gov.br/consulta</urlChave>"
         "</infNFeSupl>";
}

std::string batch(const std::string &signed_nfe, const std::string &supl) {
  std::string nfe = signed_nfe;
  const size_t end = nfe.find("</infNFe>");
  // Inserted just after the 9 characters of </infNFe>. An empty supl, or a document without that
  // tag, leaves the NFe as it is.
  if (!supl.empty() && end != std::string::npos) nfe.insert(end + 9, supl);
  return "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>1</idLote>"
         "<indSinc>1</indSinc>" + nfe + "</enviNFe>";
}

// Failures are reported with EXPECT and ADD_FAILURE rather than thrown, so the test goes on. A
// non-XML answer returns a Ret holding only raw.
Ret transmit(const SandboxProcess &sandbox, const std::string &batch_xml,
             const std::string &ambiente, const std::string &extra_fields) {
  const HttpResult r = post_form(
      sandbox.url(), gateway_body("transmiteNFCe", batch_xml, "", ambiente, "35") + extra_fields);
  EXPECT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.status, 200);
  Ret ret;
  ret.raw = r.body;
  XmlDoc doc = parse_xml(r.body);
  if (!doc) {
    ADD_FAILURE() << "answer is not XML: " << r.body;
    return ret;
  }
  xmlNode *root = xmlDocGetRootElement(doc.get());
  const auto value = [](xmlNode *from, const char *name) {
    xmlNode *node = find_element(from ? from->children : nullptr, name);
    return node ? text_of(node) : std::string();
  };
  ret.root = reinterpret_cast<const char *>(root->name);
  // The batch's own values come before protNFe.
  for (xmlNode *c = root->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char *>(c->name);
    if (name == "cStat") ret.cStat = text_of(c);
    if (name == "xMotivo") ret.xMotivo = text_of(c);
    if (name == "cUF") ret.cUF = text_of(c);
    if (name == "dhRecbto") ret.dhRecbto = text_of(c);
  }
  // A missing infProt, or a missing element inside it, leaves the protocol fields as empty
  // strings.
  xmlNode *infProt = find_element(root->children, "infProt");
  ret.prot_cStat = value(infProt, "cStat");
  ret.prot_xMotivo = value(infProt, "xMotivo");
  ret.chNFe = value(infProt, "chNFe");
  ret.nProt = value(infProt, "nProt");
  ret.digVal = value(infProt, "digVal");
  ret.prot_dhRecbto = value(infProt, "dhRecbto");
  ret.cMsg = value(infProt, "cMsg");
  ret.xMsg = value(infProt, "xMsg");
  return ret;
}

// Replaces only the first occurrence and throws when the text has none, so an edit that misses
// fails loudly.
void replace_once(std::string &text, const std::string &from, const std::string &to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("'" + from + "' not in the text");
  text.replace(at, from.size(), to);
}

// True only for exactly n ASCII digits, so an empty nProt fails for n = 15.
bool is_digits(const std::string &s, size_t n) {
  return s.size() == n && s.find_first_not_of("0123456789") == std::string::npos;
}

void expect_valid(const std::string &xml, const std::string &xsd) {
  if (schemas_present()) {
    // schema_errors returns an empty string when the document validates.
    EXPECT_EQ(schema_errors(xml, xsd), "") << xml;
  }
}

}  // namespace kor::test::sandbox
