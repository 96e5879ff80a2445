/*
 * Turns a DTE the shop sent into the signed envelope the tax authority receives. complete works on
 * a copy: it writes the assigned folio, drops the provider-only element, builds a test CAF signed
 * with the issuer key and a TED stamp signed with the CAF key, adds the signature time, moves
 * every element into the SII namespace, signs Documento, then wraps it in EnvioDTE or EnvioBOLETA
 * and signs SetDTE. The keys are read once in the constructor, while the Signer and Clock are held
 * by reference and must outlive the object. When the envelope's schema file exists, validation
 * runs last and its errors become the Completion's message.
 */
#include "sii_completion.h"

#include <libxml/xmlsave.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>

#include "answer.h"
#include "codec.h"
#include "document_checks.h"
#include "hostlib/xml_schema.h"
#include "test_certificate.h"

namespace kor::sandbox {
namespace {

// A plain pointer cast for libxml2 calls; nothing is copied, so the string must outlive the call
// it is passed to.
const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

// The authority's own tax number, the receiver of every envelope.
const char *kSiiRut = "60803000-K";

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key read_key(const std::filesystem::path &pem) {
  std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(pem.c_str(), "r"), std::fclose);
  // The FILE closes on every path; a missing file and an unreadable PEM both end in the same
  // error.
  Key key(f ? PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
  if (!key) throw std::runtime_error("cannot read key " + pem.string());
  return key;
}



// The named RSA parameter as minimal big-endian bytes, Base64-encoded, for the CAF's RSAPK M and
// E; for example the exponent 65537 gives the bytes 01 00 01, "AQAB". The BIGNUM belongs to the
// caller and is freed once copied.
std::string rsa_part(EVP_PKEY *key, const char *name) {
  BIGNUM *bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error("CAF key without RSA parameters");
  std::string bytes(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char *>(bytes.data()));
  BN_free(bn);
  return base64_encode(bytes);
}


// A text cut to the stamp's 40 characters (UTF-8 kept whole).
std::string cut40(const std::string &utf8) {
  // Each pass takes a lead byte plus its continuation bytes (10xxxxxx), so no character is split;
  // 41 two-byte characters stop at byte 80, with 40 characters kept, and shorter texts come back
  // whole.
  size_t chars = 0, i = 0;
  for (; i < utf8.size() && chars < 40; ++chars) {
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return utf8.substr(0, i);
}

// Only the value is escaped; `name` must already be a valid element name.
std::string tag(const char *name, const std::string &value) {
  return std::string("<") + name + ">" + xml_escape(value) + "</" + name + ">";
}

// Sets the namespace on elements only, through siblings and children; text, comments and
// attributes are left as they are.
void into_namespace(xmlNode *node, xmlNs *ns) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    node->ns = ns;
    into_namespace(node->children, ns);
  }
}

std::string serialize(xmlDoc *doc, const char *encoding) {
  xmlChar *text = nullptr;
  int size = 0;
  // The dump carries an XML declaration naming `encoding` and writes the text in that encoding;
  // trailing newlines are then dropped.
  xmlDocDumpMemoryEnc(doc, &text, &size, encoding);
  std::string out(reinterpret_cast<const char *>(text), static_cast<size_t>(size));
  xmlFree(text);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Appends the element written in `xml` to `parent` (in the parent's document).
void append(xmlNode *parent, const std::string &xml) {
  // The fragment is parsed as a document of its own and its root is deep-copied into the parent's
  // document, so nothing still points into `piece` when it is freed at scope end.
  XmlDoc piece = parse_document(xml);
  if (!piece) throw std::runtime_error("stamp is not well-formed");
  xmlNode *copy = xmlDocCopyNode(xmlDocGetRootElement(piece.get()), parent->doc, 1);
  if (!copy || !xmlAddChild(parent, copy)) throw std::runtime_error("cannot add the stamp");
}

}  // namespace

// modulus and exponent are the CAF key's public parts in Base64, computed once for every stamp.
struct SiiCompletion::Keys {
  Key caf{nullptr, EVP_PKEY_free};    // the test CAF's key: stamps
  Key issuer{nullptr, EVP_PKEY_free}; // the sandbox certificate's key: signs the CAFs
  std::string modulus, exponent;
};

SiiCompletion::SiiCompletion(const std::filesystem::path &state_dir, const std::filesystem::path &signing_key,
                             std::filesystem::path schema_dir, Signer &signer, Clock &clock)
    : keys_(std::make_unique<Keys>()), schema_dir_(std::move(schema_dir)), signer_(signer), clock_(clock) {
  // ensure_caf_key creates the key file under the state lock only when it is absent, so every run
  // reuses the same CAF key.
  keys_->caf = read_key(ensure_caf_key(state_dir));
  keys_->issuer = read_key(signing_key);
  keys_->modulus = rsa_part(keys_->caf.get(), OSSL_PKEY_PARAM_RSA_N);
  keys_->exponent = rsa_part(keys_->caf.get(), OSSL_PKEY_PARAM_RSA_E);
}

SiiCompletion::~SiiCompletion() = default;

// Only "61" gets EnvioDTE's schema; any other type, known or not, gets the boleta one.
const char *SiiCompletion::envelope_schema(const std::string &tipo) {
  return tipo == "61" ? "EnvioDTE_v10.xsd" : "EnvioBOLETA_v11.xsd";
}

Completion SiiCompletion::complete(xmlDoc *dte, long long folio) {
  // A deep copy, so the caller's document stays untouched; it is freed on every return.
  XmlDoc doc(xmlCopyDoc(dte, 1));
  xmlNode *root = xmlDocGetRootElement(doc.get());
  xmlNode *documento = child(root, "Documento");
  xmlNode *encabezado = child(documento, "Encabezado");
  xmlNode *id = child(encabezado, "IdDoc"), *emisor = child(encabezado, "Emisor"),
          *receptor = child(encabezado, "Receptor");
  xmlNode *folio_node = child(id, "Folio");
  // Only a missing Folio stops completion here, since it is the one element written into at this
  // point.
  if (!folio_node) return {"", "DTE sin IdDoc/Folio"};
  const std::string folio_text = std::to_string(folio);
  xmlNodeSetContent(folio_node, X(folio_text.c_str()));
  if (xmlNode *febos = child(root, "Febos")) {
    xmlUnlinkNode(febos);
    xmlFreeNode(febos);
  }

  const std::string tipo = text(child(id, "TipoDTE")), rut = text(child(emisor, "RUTEmisor"));
  std::string razon = text(child(emisor, "RznSocEmisor"));
  if (razon.empty()) razon = text(child(emisor, "RznSoc"));
  std::string receptor_name = text(child(receptor, "RznSocRecep"));
  // Keeps the first 19 characters, yyyy-mm-ddThh:mm:ss; FA below takes its first 10, the date.
  const std::string now = clock_.now().substr(0, 19);  // the schemas' local date-time

  // The folio authorisation as the authority issues it, for this issuer and type.
  const std::string da = "<DA>" + tag("RE", rut) + tag("RS", cut40(razon)) + tag("TD", tipo) + "<RNG><D>1</D><H>9999999999</H></RNG>" +
                         tag("FA", now.substr(0, 10)) + "<RSAPK><M>" + keys_->modulus + "</M><E>" + keys_->exponent +
                         "</E></RSAPK><IDK>100</IDK></DA>";
  // FRMA signs the DA text converted to ISO-8859-1 with the issuer key, the bytes the authority
  // checks.
  const std::string caf = "<CAF version=\"1.0\">" + da + "<FRMA algoritmo=\"SHA1withRSA\">" +
                          rsa_sha1_base64(keys_->issuer.get(), latin1_from_utf8(da)) + "</FRMA></CAF>";
  // Only the first Detalle's NmbItem feeds IT1; RSR falls back to "Sin Receptor", and DD embeds
  // the whole CAF, so the TED signature covers it too.
  xmlNode *first_item = child(documento, "Detalle");
  const std::string dd = "<DD>" + tag("RE", rut) + tag("TD", tipo) + tag("F", folio_text) +
                         tag("FE", text(child(id, "FchEmis"))) + tag("RR", text(child(receptor, "RUTRecep"))) +
                         tag("RSR", cut40(receptor_name.empty() ? "Sin Receptor" : receptor_name)) +
                         tag("MNT", text(child(child(encabezado, "Totales"), "MntTotal"))) +
                         tag("IT1", cut40(text(child(first_item, "NmbItem")))) + caf + tag("TSTED", now) + "</DD>";
  // The stamp signs the bytes the authority reads: ISO-8859-1.
  append(documento, "<TED version=\"1.0\">" + dd + "<FRMT algoritmo=\"SHA1withRSA\">" +
                        rsa_sha1_base64(keys_->caf.get(), latin1_from_utf8(dd)) + "</FRMT></TED>");
  // TmstFirma follows the TED because the appends run in this order.
  append(documento, tag("TmstFirma", now));

  xmlSetProp(root, X("version"), X("1.0"));
  // With tipo 39 and folio 42 the ID is "T39F42", the value the sii profile turns into the
  // Reference "#T39F42".
  const std::string doc_id = "T" + tipo + "F" + folio_text;
  xmlSetProp(documento, X("ID"), X(doc_id.c_str()));
  // Runs after the appends so the stamp and time elements move into the namespace too, and before
  // signing so the digest covers the final names.
  into_namespace(root, xmlNewNs(root, X(kSiiNamespace), nullptr));

  Signed dte_signed;
  try {
    // Only a SignError turns into an answer here; other exceptions go to the caller.
    dte_signed = signer_.sign(serialize(doc.get(), "ISO-8859-1"), "Documento", false, SignatureProfile::sii);
  } catch (const SignError &e) {
    return {"", e.what()};
  }
  std::string signed_dte = dte_signed.document;
  // The XML declaration is erased up to and including "?>", so the Documento can be embedded
  // inside the envelope's text.
  if (signed_dte.rfind("<?xml", 0) == 0) signed_dte.erase(0, signed_dte.find("?>") + 2);

  const std::string envelope = tipo == "61" ? "EnvioDTE" : "EnvioBOLETA";
  const std::string set =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><" + envelope + " xmlns=\"" + kSiiNamespace +
      "\" version=\"1.0\"><SetDTE ID=\"SetDoc\"><Caratula version=\"1.0\">" + tag("RutEmisor", rut) +
      tag("RutEnvia", rut) + tag("RutReceptor", kSiiRut) + tag("FchResol", "2014-08-22") + tag("NroResol", "0") +
      tag("TmstFirmaEnv", now) + "<SubTotDTE>" + tag("TpoDTE", tipo) + "<NroDTE>1</NroDTE></SubTotDTE></Caratula>" +
      signed_dte + "</SetDTE></" + envelope + ">";
  // A SignError from the envelope's signature is not caught and reaches the caller.
  Signed whole = signer_.sign(set, "SetDTE", false, SignatureProfile::sii);

  // With no schema folder or no file for this envelope the check is skipped; a schema that exists
  // but does not compile throws.
  const auto xsd = schema_dir_.empty() ? std::filesystem::path() : schema_dir_ / "sii" / envelope_schema(tipo);
  if (!xsd.empty() && std::filesystem::exists(xsd)) {
    std::string why;
    const XmlSchema *schema = compiled_schema(xsd, &why);
    if (!schema) throw std::runtime_error(why);
    std::string errors = schema_errors(*schema, whole.document);
    if (!errors.empty()) {
      // Cuts at the first newline at or after character 600; 2000 characters with a newline at 640
      // keep 640.
      if (const auto cut = errors.find('\n', 600); cut != std::string::npos) errors.resize(cut);
      while (!errors.empty() && errors.back() == '\n') errors.pop_back();
      return {"", "esquema SII " + xsd.filename().string() + ": " + errors};
    }
  }
  // Success carries the document and an empty message.
  return {std::move(whole.document), ""};
}

}  // namespace kor::sandbox
