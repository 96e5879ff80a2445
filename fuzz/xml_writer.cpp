// The XML writer: whatever bytes a text or an attribute value holds, the document parses
// with libxml2 and says the same text (after the writer's cleaning, xml_text).
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "hostlib/text.h"
#include "hostlib/xml_check.h"
#include "hostlib/xml_writer.h"

namespace {

std::string content(const xmlNode* node) {
  xmlChar* c = xmlNodeGetContent(node);
  std::string out = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return out;
}

std::string property(const xmlNode* node, const char* name) {
  xmlChar* c = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string out = c ? reinterpret_cast<const char*>(c) : "<absent>";
  xmlFree(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte splits the rest into an attribute value and a text.
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = rest.empty() ? 0 : data[0] % (rest.size() + 1);
  const std::string_view value = rest.substr(0, cut), text = rest.substr(cut);

  kor::XmlWriter w;
  w.declaration();
  w.open("NFe");
  w.attribute("xmlns", "http://www.portalfiscal.inf.br/nfe");
  w.open("infNFe");
  w.attribute("Id", value);
  w.element("xProd", text);
  w.element("infCpl", value);
  w.close();
  w.close();
  const std::string doc = w.take();

  kor::XmlDocument parsed;
  try {
    parsed = kor::parse_well_formed(doc);
  } catch (const kor::XmlNotWellFormed& e) {
    std::fprintf(stderr, "%s\n", e.what());
    KOR_FUZZ_CHECK(!"the writer's output is well-formed");
  }
  const xmlNode* infNFe = xmlDocGetRootElement(parsed.get())->children;
  KOR_FUZZ_CHECK(infNFe && infNFe->children && infNFe->children->next);
  KOR_FUZZ_CHECK(property(infNFe, "Id") == kor::xml_text(value));
  KOR_FUZZ_CHECK(content(infNFe->children) == kor::xml_text(text));
  KOR_FUZZ_CHECK(content(infNFe->children->next) == kor::xml_text(value));
  return 0;
}
