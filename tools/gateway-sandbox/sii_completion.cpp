#include "sii_completion.h"

#include <libxml/xmlsave.h>

#include "document_checks.h"

namespace kor::sandbox {
namespace {

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

}  // namespace

Completion SiiCompletion::complete(xmlDoc *dte, long long folio) {
  XmlDoc copy(xmlCopyDoc(dte, 1));
  xmlNode *root = xmlDocGetRootElement(copy.get());
  xmlNode *folio_node = child(child(child(child(root, "Documento"), "Encabezado"), "IdDoc"), "Folio");
  if (!folio_node) return {"", "DTE sin IdDoc/Folio"};
  xmlNodeSetContent(folio_node, X(std::to_string(folio).c_str()));
  if (xmlNode *febos = child(root, "Febos")) {
    xmlUnlinkNode(febos);
    xmlFreeNode(febos);
  }
  xmlChar *text = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(copy.get(), &text, &size, "UTF-8");
  Completion c{std::string(reinterpret_cast<const char *>(text), static_cast<size_t>(size)), ""};
  xmlFree(text);
  return c;
}

}  // namespace kor::sandbox
