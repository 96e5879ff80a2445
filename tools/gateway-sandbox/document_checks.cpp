/*
 * Helpers built on libxml2 and xmlsec for reading a request's XML and checking it. parse_document
 * returns an owned document, and child, descendant, text and attr walk it, giving null or empty on
 * a missing node so that lookups can be chained. SchemaSet validates a parsed document against a
 * schema in its folder. signature_problem verifies an enveloped signature with the key the
 * signature carries and answers in Portuguese text for the reply.
 */
#include "document_checks.h"

#include "hostlib/xml_schema.h"

#include <libxml/parser.h>
#include <xmlsec/crypto.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <stdexcept>

namespace kor::sandbox {
namespace {

// libxml2 takes names as unsigned xmlChar strings; this only reinterprets the literal.
const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

}  // namespace

XmlDoc parse_document(const std::string &text) {
  // XML_PARSE_NONET blocks network fetches, and NOERROR and NOWARNING stop libxml2 printing
  // messages. A failed parse yields a null XmlDoc.
  return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "P_XML", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

xmlNode *child(xmlNode *node, const char *name) {
  for (xmlNode *c = node ? node->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(name))) return c;
  return nullptr;
}

xmlNode *descendant(xmlNode *node, const char *name) {
  // Depth-first in document order: a match inside an earlier child's subtree wins over a later
  // sibling.
  for (xmlNode *c = node ? node->children : nullptr; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (xmlStrEqual(c->name, X(name))) return c;
    if (xmlNode *found = descendant(c, name)) return found;
  }
  return nullptr;
}

std::string text(xmlNode *node) {
  if (!node) return {};
  // xmlNodeGetContent joins the text of all descendants, and its buffer must be returned with
  // xmlFree.
  xmlChar *content = xmlNodeGetContent(node);
  std::string out = content ? reinterpret_cast<const char *>(content) : "";
  xmlFree(content);
  return out;
}

std::string attr(xmlNode *node, const char *name) {
  if (!node) return {};
  xmlChar *value = xmlGetProp(node, X(name));
  std::string out = value ? reinterpret_cast<const char *>(value) : "";
  xmlFree(value);
  return out;
}

bool SchemaSet::has(const std::string &xsd, const char *folder) const {
  // An empty dir_ means no folder was set, so nothing counts as present and no check runs.
  return !dir_.empty() && std::filesystem::exists(dir_ / folder / xsd);
}

std::optional<std::string> SchemaSet::errors(xmlDoc *doc, const std::string &xsd,
                                             const char *folder) {
  std::string why;
  const XmlSchema *schema = compiled_schema(dir_ / folder / xsd, &why);
  if (!schema) throw std::runtime_error(why);
  std::string messages = schema_errors(*schema, doc);
  if (messages.empty()) return std::nullopt;
  // The first messages say enough: the rest would only swell the answer.
  if (const auto cut = messages.find('\n', 600); cut != std::string::npos) messages.resize(cut);
  return messages;
}

std::string signature_problem(xmlDoc *doc, xmlNode *signature, const std::string &id) {
  if (!signature) return "documento sem assinatura";
  xmlNode *signed_info = child(signature, "SignedInfo");
  xmlNode *reference = child(signed_info, "Reference");
  if (!reference) return "assinatura sem Reference";
  // An empty id: the reference is the whole document (URI="").
  const std::string uri = id.empty() ? "" : "#" + id;
  // For example, id "NFe35..." requires the attribute URI="#NFe35..."; an empty id requires
  // URI="".
  if (attr(reference, "URI") != uri)
    return "Reference URI '" + attr(reference, "URI") + "' nao aponta para " + (id.empty() ? "o documento" : uri);

  // The parser knows no DTD, so Id attributes are not IDs until declared.
  const xmlChar *ids[] = {X("Id"), nullptr};
  // Registers every Id attribute below the root, so that a "#..." reference resolves.
  xmlSecAddIDs(doc, xmlDocGetRootElement(doc), ids);

  std::unique_ptr<xmlSecKeysMngr, decltype(&xmlSecKeysMngrDestroy)> manager(xmlSecKeysMngrCreate(),
                                                                           xmlSecKeysMngrDestroy);
  // Each call creates its own manager and context, which the unique_ptrs free on every return and
  // throw.
  if (!manager || xmlSecCryptoAppDefaultKeysMngrInit(manager.get()) < 0)
    throw std::runtime_error("cannot create the keys manager");
  std::unique_ptr<xmlSecDSigCtx, decltype(&xmlSecDSigCtxDestroy)> ctx(
      xmlSecDSigCtxCreate(manager.get()), xmlSecDSigCtxDestroy);
  if (!ctx) throw std::runtime_error("cannot create the signature context");
  // The key is the one in KeyInfo; whose certificate it is, is not this check's business.
  ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
  // Only "" and same-document "#id" references are followed; a reference of any other kind fails
  // verification.
  ctx->enabledReferenceUris = xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
  // A negative result means verification could not run at all; a status other than success means
  // the digest or the signature did not match.
  if (xmlSecDSigCtxVerify(ctx.get(), signature) < 0) return "assinatura ilegivel";
  if (ctx->status != xmlSecDSigStatusSucceeded) return "assinatura nao confere com o documento";
  return {};
}

}  // namespace kor::sandbox
