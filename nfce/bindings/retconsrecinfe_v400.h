// retConsReciNFe 4.00: the authority's answer to a receipt query; its protocols are a list.
#pragma once

#include "nfce/bindings/binding.h"
#include "nfce/bindings/retenvinfe_v400.h"

namespace kor::bindings {

// Binds the root of a receipt-query answer. Its protNFe children are read through
// protNFe().count() and at(index), so every protocol in the answer is reachable.
struct RetConsReciNFe : Element {
  // bind_root compares the document element's local name with this tag.
  static constexpr const char* kTag = "retConsReciNFe";
  KOR_BINDING(RetConsReciNFe)
  KOR_BIND_ATTR(versao)
  KOR_BIND_TEXT(tpAmb)
  KOR_BIND_TEXT(verAplic)
  KOR_BIND_TEXT(nRec)
  KOR_BIND_TEXT(cStat)
  KOR_BIND_TEXT(xMotivo)
  KOR_BIND_TEXT(cUF)
  KOR_BIND_TEXT(dhRecbto)
  KOR_BIND_TEXT(cMsg)
  KOR_BIND_TEXT(xMsg)
  KOR_BIND_LIST(ProtNFe, protNFe)
};

using RetConsReciNFeDocument = Document<RetConsReciNFe>;

inline RetConsReciNFeDocument NewretConsReciNFe() { return RetConsReciNFeDocument::New(); }
inline RetConsReciNFeDocument LoadretConsReciNFe(const std::filesystem::path& file) {
  return RetConsReciNFeDocument::Load(file);
}
// Binds an already parsed document, with BindingError when its root is another kind.
inline RetConsReciNFe GetretConsReciNFe(pugi::xml_document& doc) { return bind<RetConsReciNFe>(doc); }

}  // namespace kor::bindings
