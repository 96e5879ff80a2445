#include "nfce/signed_document.h"

#include <libxml/tree.h>

#include "hostlib/xml_check.h"

namespace kor {
namespace {

constexpr std::string_view kNfe = "http://www.portalfiscal.inf.br/nfe";
constexpr std::string_view kDsig = "http://www.w3.org/2000/09/xmldsig#";

std::string text_of(const xmlNode* node) {
  std::string out;
  if (xmlChar* content = xmlNodeGetContent(node)) {
    out = reinterpret_cast<const char*>(content);
    xmlFree(content);
  }
  return out;
}

std::string attribute(const xmlNode* node, const char* name) {
  std::string out;
  if (xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name))) {
    out = reinterpret_cast<const char*>(value);
    xmlFree(value);
  }
  return out;
}

const xmlNode* child_named(const xmlNode* parent, std::string_view name) {
  for (const xmlNode* c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && reinterpret_cast<const char*>(c->name) == name) return c;
  return nullptr;
}

bool blank(const xmlNode* text) {
  for (const xmlChar* p = text->content; p && *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
  return true;
}

bool inside(const xmlNode* node, const xmlNode* ancestor) {
  for (; node; node = node->parent)
    if (node == ancestor) return true;
  return false;
}

// The document in canonical form without `skip`'s subtree and without the blank text
// between the root's children (where a signer may put line breaks around its Signature).
std::string canonical_without(xmlDoc* doc, const xmlNode* skip) {
  const xmlNode* root = xmlDocGetRootElement(doc);
  return canonical_xml(doc, [&](const xmlNode* n) {
    if (skip && inside(n, skip)) return false;
    if (n->type == XML_TEXT_NODE && n->parent == root && blank(n)) return false;
    return true;
  });
}

}  // namespace

std::string signed_nfe_refusal(std::string_view sent, std::string_view answer, const std::string& chave) {
  XmlDocument got;
  try {
    got = parse_well_formed(answer);
  } catch (const XmlNotWellFormed& e) {
    return std::string("the signed document is ") + e.what();
  }
  const xmlNode* root = xmlDocGetRootElement(got.get());
  if (!xml_is(root, "NFe", kNfe)) {
    const xmlNode* motivo = child_named(root, "xMotivo");
    if (motivo) {
      const xmlNode* cstat = child_named(root, "cStat");
      return (cstat ? text_of(cstat) : std::string()) + " - " + text_of(motivo);
    }
    return std::string("the answer <") + reinterpret_cast<const char*>(root->name) + "> is not a signed NFe";
  }

  const xmlNode* signature = nullptr;
  for (const xmlNode* c = root->children; c; c = c->next) {
    if (!xml_is(c, "Signature", kDsig)) continue;
    if (signature) return "the signed document has more than one Signature";
    signature = c;
  }
  if (!signature) return "the signed document has no Signature";

  const xmlNode* infNFe = child_named(root, "infNFe");
  const std::string id = "NFe" + chave;
  if (!xml_is(infNFe, "infNFe", kNfe) || attribute(infNFe, "Id") != id)
    return "the signed document is not the NFe " + id;
  const xmlNode* signed_info = child_named(signature, "SignedInfo");
  const xmlNode* reference = signed_info ? child_named(signed_info, "Reference") : nullptr;
  if (!reference || attribute(reference, "URI") != "#" + id)
    return "the Signature does not refer to " + id;

  XmlDocument mine;
  try {
    mine = parse_well_formed(sent);
  } catch (const XmlNotWellFormed& e) {
    return std::string("the document sent is ") + e.what();
  }
  if (canonical_without(got.get(), signature) != canonical_without(mine.get(), nullptr))
    return "the signed document differs from the document sent";
  return {};
}

}  // namespace kor
