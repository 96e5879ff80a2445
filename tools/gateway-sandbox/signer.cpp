/*
 * Signs XML documents with XML-DSig through xmlsec, using an RSA key and certificate that Signer
 * loads once. sign parses the text, finds the element by name and registers its Id so the
 * reference can point at it. It then builds a signature template whose algorithms and placement
 * follow the profile, signs it under mutex_ and serialises the result back to text.
 * init_xml_security must run before any Signer is constructed, and shutdown_xml_security after the
 * last one is gone. rsa_sha1_base64 signs plain text with the same key, loaded a second time
 * through OpenSSL.
 */
#include "signer.h"

#include "codec.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <memory>

namespace kor::sandbox {
namespace {

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

struct DocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Depth-first and pre-order. It checks the node itself and then its following siblings, so a
// search starting at the root can return the root.
xmlNode *find_element(xmlNode *node, const std::string &name) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (name == reinterpret_cast<const char *>(node->name)) return node;
    if (xmlNode *found = find_element(node->children, name)) return found;
  }
  return nullptr;
}

// Template indentation would become part of SignedInfo and of the answer; the
// authority's documents carry the signature without it.
void drop_blank_text(xmlNode *node) {
  for (xmlNode *child = node->children; child;) {
    xmlNode *next = child->next;
    if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      drop_blank_text(child);
    }
    child = next;
  }
}

// Strips the trailing newlines and spaces left on libxml messages.
std::string trim_message(const char *msg) {
  std::string s = msg ? msg : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// NONET stops network fetches, and NOERROR and NOWARNING keep libxml from printing. A null
// document or a non-well-formed parse throws SignError with the line and message of the context's
// last error.
Doc parse(const std::string &xml) {
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> ctxt(xmlNewParserCtxt(),
                                                                     xmlFreeParserCtxt);
  if (!ctxt) throw std::runtime_error("out of memory");
  Doc doc(xmlCtxtReadMemory(ctxt.get(), xml.data(), static_cast<int>(xml.size()), "P_XML",
                            nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc || !ctxt->wellFormed) {
    const xmlError *err = xmlCtxtGetLastError(ctxt.get());
    std::string detail = err ? "linha " + std::to_string(err->line) + ": " + trim_message(err->message)
                             : "documento vazio";
    throw SignError("XML mal formado (" + detail + ")");
  }
  return doc;
}

// Keeps the document's own encoding, defaulting to UTF-8, and writes a declaration only when
// asked. Trailing newlines are removed, so the text ends at the root's end tag.
std::string serialize(xmlDoc *doc, bool with_declaration) {
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buf(xmlBufferCreate(), xmlBufferFree);
  const char *encoding = doc->encoding ? reinterpret_cast<const char *>(doc->encoding) : "UTF-8";
  xmlSaveCtxtPtr save =
      xmlSaveToBuffer(buf.get(), encoding, with_declaration ? 0 : XML_SAVE_NO_DECL);
  if (!save) throw std::runtime_error("cannot serialise with encoding " + std::string(encoding));
  xmlSaveDoc(save, doc);
  xmlSaveClose(save);
  std::string out(reinterpret_cast<const char *>(xmlBufferContent(buf.get())),
                  static_cast<size_t>(xmlBufferLength(buf.get())));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

struct Signer::Impl {
  xmlSecKeyPtr key = nullptr;
  EVP_PKEY *pkey = nullptr;  // the same key, for signatures of plain text
};

namespace {

EVP_PKEY *load_private_key(const std::filesystem::path &key_pem) {
  std::unique_ptr<FILE, decltype(&fclose)> f(fopen(key_pem.c_str(), "r"), fclose);
  return f ? PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr) : nullptr;
}

}  // namespace

// The first EVP_DigestSign call with a null buffer only reports the maximum length; the second
// writes the signature, and resize trims it to the length actually produced.
std::string rsa_sha1_base64(EVP_PKEY *key, const std::string &text) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t len = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(text.data()),
                     text.size()) != 1)
    throw std::runtime_error("cannot sign the text");
  std::string sig(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(sig.data()), &len,
                     reinterpret_cast<const unsigned char *>(text.data()), text.size()) != 1)
    throw std::runtime_error("cannot sign the text");
  sig.resize(len);
  return base64_encode(sig);
}

// The order is parser, then xmlsec and its version check, then the crypto application, then the
// crypto engine.
void init_xml_security() {
  xmlInitParser();
  LIBXML_TEST_VERSION
  if (xmlSecInit() < 0) throw std::runtime_error("xmlsec initialisation failed");
  if (xmlSecCheckVersion() != 1) throw std::runtime_error("xmlsec library version mismatch");
  if (xmlSecCryptoAppInit(nullptr) < 0) throw std::runtime_error("xmlsec crypto app init failed");
  if (xmlSecCryptoInit() < 0) throw std::runtime_error("xmlsec crypto init failed");
  // One line per base64 value: the package reads DigestValue as the 28 characters
  // after its start tag.
  xmlSecBase64SetDefaultLineSize(1 << 20);
}

// Shuts down in the reverse order of init_xml_security.
void shutdown_xml_security() {
  xmlSecCryptoShutdown();
  xmlSecCryptoAppShutdown();
  xmlSecShutdown();
  xmlCleanupParser();
}

// A throwing constructor never runs the destructor, so each failure branch releases what was
// loaded before throwing.
Signer::Signer(const std::filesystem::path &key_pem, const std::filesystem::path &cert_pem)
    : impl_(new Impl) {
  impl_->key = xmlSecCryptoAppKeyLoad(key_pem.c_str(), xmlSecKeyDataFormatPem, nullptr, nullptr,
                                      nullptr);
  if (!impl_->key) {
    delete impl_;
    throw std::runtime_error("cannot load key " + key_pem.string());
  }
  if (xmlSecCryptoAppKeyCertLoad(impl_->key, cert_pem.c_str(), xmlSecKeyDataFormatPem) < 0) {
    xmlSecKeyDestroy(impl_->key);
    delete impl_;
    throw std::runtime_error("cannot load certificate " + cert_pem.string());
  }
  impl_->pkey = load_private_key(key_pem);
  if (!impl_->pkey) {
    xmlSecKeyDestroy(impl_->key);
    delete impl_;
    throw std::runtime_error("cannot load key " + key_pem.string());
  }
}

Signer::~Signer() {
  EVP_PKEY_free(impl_->pkey);
  xmlSecKeyDestroy(impl_->key);
  delete impl_;
}

Signed Signer::sign(const std::string &xml, const std::string &tag, bool sign_text,
                    SignatureProfile profile) {
  // sifen uses Id, exclusive C14N, RSA-SHA256 and a SHA-256 digest with enveloped and C14N
  // transforms. sii uses ID, inclusive C14N, RSA-SHA1, no reference transforms and an added
  // KeyValue. Any other profile uses Id, inclusive C14N and RSA-SHA1 with both transforms.
  const bool sifen = profile == SignatureProfile::sifen, sii = profile == SignatureProfile::sii;
  const char *id_name = sii ? "ID" : "Id";
  const xmlSecTransformId c14n = sifen ? xmlSecTransformExclC14NId : xmlSecTransformInclC14NId;
  if (tag.empty()) throw SignError("P_TAG vazio: informe o elemento a assinar");
  Doc doc = parse(xml);
  xmlNode *root = xmlDocGetRootElement(doc.get());
  xmlNode *target = find_element(root, tag);
  if (!target) throw SignError("Elemento " + tag + " nao encontrado no documento");
  // Read before the Signature joins the element.
  std::string text;
  if (sign_text) {
    std::unique_ptr<xmlChar, decltype(xmlFree)> content(xmlNodeGetContent(target), xmlFree);
    text = content ? reinterpret_cast<const char *>(content.get()) : "";
  }

  // Without the Id attribute uri stays empty, and an empty reference URI covers the whole
  // document.
  std::string uri;
  if (xmlAttr *id_attr = xmlHasProp(target, X(id_name))) {
    std::unique_ptr<xmlChar, decltype(xmlFree)> id(xmlNodeGetContent(id_attr->children), xmlFree);
    const std::string id_text = id ? reinterpret_cast<const char *>(id.get()) : "";
    if (id_text.empty()) throw SignError(std::string("Atributo ") + id_name + " vazio no elemento " + tag);
    // Without a DTD the parser does not know Id is an ID; the reference needs it.
    if (!xmlAddID(nullptr, doc.get(), id.get(), id_attr))
      throw SignError("Id " + id_text + " repetido no documento");
    uri = "#" + id_text;
  }

  xmlNode *signature = xmlSecTmplSignatureCreate(
      doc.get(), c14n, sifen ? xmlSecTransformRsaSha256Id : xmlSecTransformRsaSha1Id, nullptr);
  if (!signature) throw std::runtime_error("cannot create signature template");
  // A root target receives the Signature as its last child; any other target gets it as the next
  // sibling, so a DE inside rDE is followed by its Signature.
  const bool inside = target == root;
  if (!(inside ? xmlAddChild(target, signature) : xmlAddNextSibling(target, signature))) {
    xmlFreeNode(signature);
    throw std::runtime_error("cannot place signature");
  }
  xmlNode *ref = xmlSecTmplSignatureAddReference(
      signature, sifen ? xmlSecTransformSha256Id : xmlSecTransformSha1Id, nullptr,
      X(uri.c_str()), nullptr);
  if (!ref || (!sii && (!xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId) ||
                        !xmlSecTmplReferenceAddTransform(ref, c14n))))
    throw std::runtime_error("cannot build signature reference");
  xmlNode *key_info = xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr);
  if (sii && (!key_info || !xmlSecTmplKeyInfoAddKeyValue(key_info)))
    throw std::runtime_error("cannot build KeyInfo");
  // Every profile adds the certificate; sii additionally adds KeyValue.
  xmlNode *x509 = key_info ? xmlSecTmplKeyInfoAddX509Data(key_info) : nullptr;
  if (!x509 || !xmlSecTmplX509DataAddCertificate(x509))
    throw std::runtime_error("cannot build KeyInfo");
  drop_blank_text(signature);
  if (sign_text) {
    // The Object sits inside the Signature and holds the Base64 RSA-SHA1 of the element's text as
    // it was read before the Signature was placed.
    xmlNode *object = xmlSecTmplSignatureAddObject(signature, X(kTextSignatureObjectId), nullptr, nullptr);
    if (!object) throw std::runtime_error("cannot add the text signature");
    xmlNodeSetContent(object, X(rsa_sha1_base64(impl_->pkey, text).c_str()));
  }

  {
    // mutex_ serialises xmlsec signing among threads sharing this Signer.
    std::lock_guard lock(mutex_);
    std::unique_ptr<xmlSecDSigCtx, decltype(&xmlSecDSigCtxDestroy)> ctx(
        xmlSecDSigCtxCreate(nullptr), xmlSecDSigCtxDestroy);
    if (!ctx) throw std::runtime_error("cannot create signature context");
    // The context destroys its signKey, so it gets a copy and impl_->key survives for later calls.
    ctx->signKey = xmlSecKeyDuplicate(impl_->key);
    if (!ctx->signKey) throw std::runtime_error("cannot duplicate key");
    if (xmlSecDSigCtxSign(ctx.get(), signature) < 0) throw std::runtime_error("signing failed");
  }
  // xmlsec ends the certificate with a line break; KeyInfo is outside what is signed.
  if (xmlNode *cert = find_element(key_info, "X509Certificate")) {
    std::unique_ptr<xmlChar, decltype(xmlFree)> text(xmlNodeGetContent(cert), xmlFree);
    std::string b64 = text ? reinterpret_cast<const char *>(text.get()) : "";
    std::erase_if(b64, [](char c) { return c == '\n' || c == '\r' || c == ' '; });
    xmlNodeSetContent(cert, X(b64.c_str()));
  }

  // The declaration is kept only when "<?xml" is preceded by nothing but whitespace and the listed
  // bytes. The second member of Signed is the reference URI, empty when the element had no Id.
  const bool had_declaration = xml.find("<?xml") != std::string::npos &&
                               xml.find_first_not_of(" \t\r\n\xEF\xBB\xBF") == xml.find("<?xml");
  return Signed{serialize(doc.get(), had_declaration), uri};
}

}  // namespace kor::sandbox
