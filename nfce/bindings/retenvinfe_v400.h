// retEnviNFe 4.00: the authority's answer to a batch submission.
//
//   auto doc = RetEnviNFeDocument::FromXML(resposta);   // BindingError when not XML
//   RetEnviNFe ret = doc.root();
//   if (ret.cStat() == "104") use(ret.protNFe().infProt().nProt());
#pragma once

#include "nfce/bindings/binding.h"
#include "nfce/bindings/signature.h"

namespace kor::bindings {

struct InfProt : Element {
  KOR_BINDING(InfProt)
  KOR_BIND_ATTR(Id)
  KOR_BIND_TEXT(tpAmb)
  KOR_BIND_TEXT(verAplic)
  KOR_BIND_TEXT(chNFe)
  KOR_BIND_TEXT(dhRecbto)
  KOR_BIND_TEXT(nProt)
  KOR_BIND_TEXT(digVal)
  KOR_BIND_TEXT(cStat)
  KOR_BIND_TEXT(xMotivo)
  KOR_BIND_TEXT(cMsg)
  KOR_BIND_TEXT(xMsg)
};

struct ProtNFe : Element {
  KOR_BINDING(ProtNFe)
  KOR_BIND_ATTR(versao)
  KOR_BIND_SUB(InfProt, infProt)
  KOR_BIND_SUB(SignatureType, Signature)
};

struct InfRec : Element {
  KOR_BINDING(InfRec)
  KOR_BIND_TEXT(nRec)
  KOR_BIND_TEXT(tMed)
};

struct RetEnviNFe : Element {
  static constexpr const char* kTag = "retEnviNFe";
  KOR_BINDING(RetEnviNFe)
  KOR_BIND_ATTR(versao)
  KOR_BIND_TEXT(tpAmb)
  KOR_BIND_TEXT(verAplic)
  KOR_BIND_TEXT(cStat)
  KOR_BIND_TEXT(xMotivo)
  KOR_BIND_TEXT(cUF)
  KOR_BIND_TEXT(dhRecbto)
  KOR_BIND_SUB(InfRec, infRec)
  // The first protNFe; an answer holding more than one shows them in protNFe_count().
  KOR_BIND_SUB(ProtNFe, protNFe)
  std::size_t protNFe_count() const { return count("protNFe"); }
};

using RetEnviNFeDocument = Document<RetEnviNFe>;

inline RetEnviNFeDocument NewretEnviNFe() { return RetEnviNFeDocument::New(); }
inline RetEnviNFeDocument LoadretEnviNFe(const std::filesystem::path& file) { return RetEnviNFeDocument::Load(file); }
inline RetEnviNFe GetretEnviNFe(pugi::xml_document& doc) { return bind<RetEnviNFe>(doc); }

}  // namespace kor::bindings
