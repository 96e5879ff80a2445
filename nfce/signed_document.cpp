/*
 * Checks that a signing gateway's answer is the sent NFe with one enveloped Signature added.
 * signed_nfe_refusal parses the answer and relays an error document's cStat and xMotivo. It then
 * requires exactly one Signature whose Reference points at the infNFe Id, parses the sent text,
 * and walks both trees with same_tree, skipping that Signature. The libxml2 helpers copy and free
 * each returned string and treat null text or namespaces as empty.
 */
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

// Matches the local name only, ignoring the namespace, and returns the first such element child or
// null.
const xmlNode* child_named(const xmlNode* parent, std::string_view name) {
  for (const xmlNode* c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && reinterpret_cast<const char*>(c->name) == name) return c;
  return nullptr;
}

// Null content counts as blank.
bool blank(const xmlNode* text) {
  for (const xmlChar* p = text->content; p && *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
  return true;
}

std::string_view href(const xmlNs* ns) {
  return ns && ns->href ? reinterpret_cast<const char*>(ns->href) : "";
}

bool same_text(const xmlChar* a, const xmlChar* b) {
  return std::string_view(a ? reinterpret_cast<const char*>(a) : "") ==
         std::string_view(b ? reinterpret_cast<const char*>(b) : "");
}

// The next child that the canonical form would write: comments are left out, and at the
// root's level (`top`) so are `skip` and blank text, where a signer may put line breaks.
const xmlNode* next_content(const xmlNode* n, bool top, const xmlNode* skip) {
  for (; n; n = n->next) {
    if (n->type == XML_COMMENT_NODE || n == skip) continue;
    if (top && n->type == XML_TEXT_NODE && blank(n)) continue;
    return n;
  }
  return nullptr;
}

// Every attribute of a needs one in b with the same name, the same namespace URI and the same
// value, with entities substituted. Counting b's attributes down afterwards rejects any extras in
// b.
bool same_attributes(const xmlNode* a, const xmlNode* b) {
  size_t count = 0;
  for (const xmlAttr* x = a->properties; x; x = x->next, ++count) {
    const xmlAttr* y = b->properties;
    while (y && !(same_text(x->name, y->name) && href(x->ns) == href(y->ns))) y = y->next;
    if (!y) return false;
    xmlChar* vx = xmlNodeListGetString(a->doc, x->children, 1);
    xmlChar* vy = xmlNodeListGetString(b->doc, y->children, 1);
    const bool same = same_text(vx, vy);
    xmlFree(vx);
    xmlFree(vy);
    if (!same) return false;
  }
  for (const xmlAttr* y = b->properties; y; y = y->next) --count;
  return count == 0;
}

// The same element, attributes (in any order), texts and children, namespaces by URI: what
// the canonical forms of the two would show, comments and namespace declarations aside.
bool same_tree(const xmlNode* a, const xmlNode* b, const xmlNode* skip_a) {
  if (a->type != b->type) return false;
  switch (a->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      return same_text(a->content, b->content);
    case XML_PI_NODE:
      return same_text(a->name, b->name) && same_text(a->content, b->content);
    case XML_ELEMENT_NODE:
      break;
    default:
      return false;
  }
  if (!same_text(a->name, b->name) || href(a->ns) != href(b->ns) || !same_attributes(a, b)) return false;
  // Blank text and the skipped node are ignored only among the root's children; deeper whitespace
  // must match exactly.
  const bool top = a->parent && a->parent->type == XML_DOCUMENT_NODE;
  const xmlNode* x = next_content(a->children, top, skip_a);
  const xmlNode* y = next_content(b->children, top, nullptr);
  // skip_a is passed on only while walking the root's own children, so subtrees compare
  // everything.
  for (; x && y; x = next_content(x->next, top, skip_a), y = next_content(y->next, top, nullptr))
    if (!same_tree(x, y, nullptr)) return false;
  return !x && !y;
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
  // An answer other than an NFe is taken as the gateway's error. It reports cStat and xMotivo when
  // xMotivo exists, and otherwise the root's name.
  if (!xml_is(root, "NFe", kNfe)) {
    const xmlNode* motivo = child_named(root, "xMotivo");
    if (motivo) {
      const xmlNode* cstat = child_named(root, "cStat");
      return (cstat ? text_of(cstat) : std::string()) + " - " + text_of(motivo);
    }
    return std::string("the answer <") + reinterpret_cast<const char*>(root->name) + "> is not a signed NFe";
  }

  const xmlNode* signature = nullptr;
  // Only the root's direct children are searched, so a Signature nested deeper is not counted.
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
  // Only the first Reference inside SignedInfo is checked.
  if (!reference || attribute(reference, "URI") != "#" + id)
    return "the Signature does not refer to " + id;

  XmlDocument mine;
  try {
    mine = parse_well_formed(sent);
  } catch (const XmlNotWellFormed& e) {
    return std::string("the document sent is ") + e.what();
  }
  // The answer's root, without its Signature, must match the sent root; an empty return means the
  // answer is accepted.
  if (!same_tree(root, xmlDocGetRootElement(mine.get()), signature))
    return "the signed document differs from the document sent";
  return {};
}

}  // namespace kor
