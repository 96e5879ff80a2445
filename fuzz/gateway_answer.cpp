// Gateway answers: the conforming check the gateway client runs on every answer never
// crashes, and what it accepts the answer readers (pugixml) read as the same document.
#include <pugixml.hpp>

#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "hostlib/xml_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  kor::XmlDocument doc;
  try {
    doc = kor::parse_well_formed(answer);
  } catch (const kor::XmlNotWellFormed&) {
    return 0;
  }
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  KOR_FUZZ_CHECK(root != nullptr);
  std::string name = reinterpret_cast<const char*>(root->name);
  if (root->ns && root->ns->prefix) name = reinterpret_cast<const char*>(root->ns->prefix) + (":" + name);

  pugi::xml_document reader;
  KOR_FUZZ_CHECK(reader.load_buffer(answer.data(), answer.size()));
  KOR_FUZZ_CHECK(name == reader.document_element().name());
  // The status readers' fields, as statusServicoNFCe takes them.
  (void)reader.document_element().child("cStat").text().get();
  (void)reader.document_element().child("xMotivo").text().get();
  return 0;
}
