/*
 * Reads element texts or attribute values from XML by a slash-separated path of local names,
 * ignoring namespaces. The path is turned into an XPath over local-name() tests and evaluated with
 * libxml2. Malformed XML or an invalid path throws.
 */
#include "support/xml_read.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <memory>
#include <stdexcept>

namespace kor::test {
namespace {

// "a/b/@x" as an XPath on local names: //*[local-name()='a']/*[local-name()='b']/@*[...].
std::string xpath_of(const std::string& path) {
  // The leading "/" joins the first step's "/" into "//", so the first name matches at any depth.
  // Later steps match direct children only, and an empty path matches nothing.
  std::string xpath = "/";
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    const std::string step = path.substr(from, slash - from);
    if (!step.empty() && step[0] == '@')
      xpath += "/@*[local-name()='" + step.substr(1) + "']";
    else
      xpath += "/*[local-name()='" + step + "']";
    from = slash + 1;
  }
  return xpath;
}

}  // namespace

std::vector<std::string> xml_values(const std::string& xml, const std::string& path) {
  // The parser context keeps the error for the message below. NOERROR and NOWARNING stop libxml2
  // from printing, and NONET blocks network fetches.
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlCtxtReadMemory(ctxt.get(), xml.data(), static_cast<int>(xml.size()), "document.xml", nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  if (!doc) {
    const xmlError* e = xmlCtxtGetLastError(ctxt.get());
    throw std::runtime_error(std::string("not well-formed XML: ") + (e && e->message ? e->message : "?"));
  }
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> xctx(xmlXPathNewContext(doc.get()),
                                                                         xmlXPathFreeContext);
  const std::string xpath = xpath_of(path);
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> found(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), xctx.get()), xmlXPathFreeObject);
  // A step that breaks the XPath syntax, such as a name containing a quote, makes evaluation
  // return null.
  if (!found) throw std::invalid_argument("bad path " + path);
  std::vector<std::string> values;
  // nodesetval can be null when nothing matches. Values come in document order: an element gives
  // all its descendant text joined, and an attribute gives its value.
  if (found->nodesetval)
    for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
      xmlChar* text = xmlNodeGetContent(found->nodesetval->nodeTab[i]);
      values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      xmlFree(text);
    }
  return values;
}

}  // namespace kor::test
