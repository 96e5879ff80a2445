#include "hostlib/xml_check.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace kor {
namespace {

void init_parser() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

struct CtxtFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

std::string first_line(const char* message) {
  std::string out = message ? message : "unknown error";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

int write_to_string(void* context, const char* buffer, int len) {
  try {
    static_cast<std::string*>(context)->append(buffer, static_cast<size_t>(len));
    return len;
  } catch (...) {
    return -1;  // no exception through libxml2's C frames
  }
}

struct Visibility {
  const std::function<bool(const xmlNode*)>& visible;
  bool failed = false;
};

int is_visible(void* user, xmlNodePtr node, xmlNodePtr parent) {
  auto& v = *static_cast<Visibility*>(user);
  try {
    const xmlNode* n = node && node->type == XML_NAMESPACE_DECL ? parent : node;
    return v.visible(n) ? 1 : 0;
  } catch (...) {
    v.failed = true;
    return 0;
  }
}

}  // namespace

XmlDocument parse_well_formed(std::string_view text) {
  // libxml2 takes a NUL as the end of the input and would accept what comes before it.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    throw XmlNotWellFormed("not well-formed XML: a NUL byte at offset " + std::to_string(nul));
  if (text.size() > static_cast<size_t>(INT_MAX)) throw XmlNotWellFormed("not well-formed XML: too large");
  init_parser();
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  XmlDocument doc(xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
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

std::string canonical_xml(xmlDoc* doc, const std::function<bool(const xmlNode*)>& visible) {
  std::string out;
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(write_to_string, nullptr, &out, nullptr);
  if (!buffer) throw std::bad_alloc();
  Visibility v{visible};
  const int rc = xmlC14NExecute(doc, is_visible, &v, XML_C14N_1_0, nullptr, 0, buffer);
  const int closed = xmlOutputBufferClose(buffer);
  if (rc < 0 || closed < 0 || v.failed) throw std::runtime_error("cannot write the canonical form of a document");
  return out;
}

bool xml_is(const xmlNode* node, std::string_view local_name, std::string_view ns) {
  if (!node || node->type != XML_ELEMENT_NODE) return false;
  const std::string_view name = reinterpret_cast<const char*>(node->name);
  const std::string_view uri = node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
  return name == local_name && uri == ns;
}

}  // namespace kor
