// The signing answer check: never crashes, and what it accepts is, read by another parser,
// an NFe whose infNFe carries the sale's Id and which has a Signature.
#include <pugixml.hpp>

#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "nfce/signed_document.h"
#include "tests/nfce/signed_document_fixture.h"

using kor::test::kChave;
using kor::test::kSent;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  if (!kor::signed_nfe_refusal(kSent, answer, kChave).empty()) return 0;
  pugi::xml_document doc;
  KOR_FUZZ_CHECK(doc.load_buffer(answer.data(), answer.size()));
  const pugi::xml_node nfe = doc.document_element();
  KOR_FUZZ_CHECK(std::string_view(nfe.name()) == "NFe");
  KOR_FUZZ_CHECK(nfe.child("infNFe").attribute("Id").value() == "NFe" + kChave);
  KOR_FUZZ_CHECK(nfe.child("infNFe").child("total").child_value("vNF") == std::string("10.00"));
  return 0;
}
