/*
 * Parses outside XML with libxml2. Input holding a NUL, or too large for libxml2's int length, is
 * refused before parsing. Any parse failure, a document type declaration or a missing root becomes
 * XmlNotWellFormed. The parser context is freed on every path by its unique_ptr, and the document
 * is handed back owned by an XmlDocument. xml_is compares an element's local name and namespace
 * URI.
 */
#include "hostlib/xml_check.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace kor {
namespace {

void init_parser() {
  static std::once_flag once;
  // Sets up the library once, even when several threads make their first parse at the same time.
  std::call_once(once, [] { xmlInitParser(); });
}

struct CtxtFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

std::string first_line(const char* message) {
  // A null message becomes "unknown error". Trailing line breaks are cut and inner ones become
  // spaces, so the reason stays on one line.
  std::string out = message ? message : "unknown error";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

}  // namespace

XmlDocument parse_well_formed(std::string_view text) {
  // libxml2 takes a NUL as the end of the input and would accept what comes before it.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    throw XmlNotWellFormed("not well-formed XML: a NUL byte at offset " + std::to_string(nul));
  // The length goes to libxml2 as an int, hence the INT_MAX limit.
  if (text.size() > static_cast<size_t>(INT_MAX)) throw XmlNotWellFormed("not well-formed XML: too large");
  init_parser();
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  // The "UTF-8" argument overrides the document's declaration, and NONET forbids network fetches.
  // NOERROR and NOWARNING stop printing, but the last error is still kept on the context.
  XmlDocument doc(xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                    XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT | XML_PARSE_NOERROR |
                                        XML_PARSE_NOWARNING));
  // A returned document alone is not taken as success; the context's wellFormed flag must also be
  // set. If either test fails, `doc` frees the document as the exception leaves.
  if (!doc || !ctxt->wellFormed) {
    const xmlError* e = xmlCtxtGetLastError(ctxt.get());
    std::string reason = e ? first_line(e->message) : std::string("unknown error");
    if (e && e->line > 0) reason += " (line " + std::to_string(e->line) + ")";
    throw XmlNotWellFormed("not well-formed XML: " + reason);
  }
  if (doc->intSubset || doc->extSubset)
    throw XmlNotWellFormed("not well-formed XML for this use: a document type declaration");
  if (!xmlDocGetRootElement(doc.get())) throw XmlNotWellFormed("not well-formed XML: no root element");
  return doc;
}

bool xml_is(const xmlNode* node, std::string_view local_name, std::string_view ns) {
  if (!node || node->type != XML_ELEMENT_NODE) return false;
  const std::string_view name = reinterpret_cast<const char*>(node->name);
  // An element with no namespace compares as "", so passing "" matches unqualified elements.
  const std::string_view uri = node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
  return name == local_name && uri == ns;
}

}  // namespace kor
