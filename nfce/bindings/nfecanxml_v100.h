// The event documents of version 1.00: the request envEvento and its evento items, the
// answer retEnvEvento and its retEvento items, a single evento, and procEventoNFe.
//
// Building an event (elements set in schema order; the namespace is the caller's to set):
//
//   auto doc = NewenvEvento();
//   EnvEvento env = doc.root();
//   env.set_versao("1.00"); env.set_attr("xmlns", kNFeNamespace); env.set_idLote(lote);
//   Evento ev = env.evento().add();
//   ev.set_versao("1.00"); ev.set_attr("xmlns", kNFeNamespace);
//   ev.infEvento().set_Id(id); ...; ev.infEvento().detEvento().set_descEvento("Cancelamento");
//   std::string text = doc.xml();
#pragma once

#include "nfce/bindings/binding.h"
#include "nfce/bindings/signature.h"

namespace kor::bindings {

inline constexpr const char* kNFeNamespace = "http://www.portalfiscal.inf.br/nfe";

struct DetEvento : Element {
  KOR_BINDING(DetEvento)
  KOR_BIND_ATTR(versao)
  KOR_BIND_TEXT(descEvento)
  KOR_BIND_TEXT(nProt)
  KOR_BIND_TEXT(xJust)
};

// infEvento of a request.
struct InfEvento : Element {
  KOR_BINDING(InfEvento)
  KOR_BIND_ATTR(Id)
  KOR_BIND_TEXT(cOrgao)
  KOR_BIND_TEXT(tpAmb)
  KOR_BIND_TEXT(CNPJ)
  KOR_BIND_TEXT(CPF)
  KOR_BIND_TEXT(chNFe)
  KOR_BIND_TEXT(dhEvento)
  KOR_BIND_TEXT(tpEvento)
  KOR_BIND_TEXT(nSeqEvento)
  KOR_BIND_TEXT(verEvento)
  KOR_BIND_SUB(DetEvento, detEvento)
};

struct Evento : Element {
  static constexpr const char* kTag = "evento";
  KOR_BINDING(Evento)
  KOR_BIND_ATTR(versao)
  KOR_BIND_SUB(InfEvento, infEvento)
  KOR_BIND_SUB(SignatureType, Signature)
};

struct EnvEvento : Element {
  static constexpr const char* kTag = "envEvento";
  KOR_BINDING(EnvEvento)
  KOR_BIND_ATTR(versao)
  KOR_BIND_TEXT(idLote)
  KOR_BIND_LIST(Evento, evento)
};

// infEvento of an answer: same tag as the request's, other content.
struct InfEventoRet : Element {
  KOR_BINDING(InfEventoRet)
  KOR_BIND_ATTR(Id)
  KOR_BIND_TEXT(tpAmb)
  KOR_BIND_TEXT(verAplic)
  KOR_BIND_TEXT(cOrgao)
  KOR_BIND_TEXT(cStat)
  KOR_BIND_TEXT(xMotivo)
  KOR_BIND_TEXT(chNFe)
  KOR_BIND_TEXT(tpEvento)
  KOR_BIND_TEXT(xEvento)
  KOR_BIND_TEXT(nSeqEvento)
  KOR_BIND_TEXT(CNPJDest)
  KOR_BIND_TEXT(CPFDest)
  KOR_BIND_TEXT(emailDest)
  KOR_BIND_TEXT(dhRegEvento)
  KOR_BIND_TEXT(nProt)
};

struct RetEvento : Element {
  KOR_BINDING(RetEvento)
  KOR_BIND_ATTR(versao)
  KOR_BIND_SUB(InfEventoRet, infEvento)
  KOR_BIND_SUB(SignatureType, Signature)
};

struct RetEnvEvento : Element {
  static constexpr const char* kTag = "retEnvEvento";
  KOR_BINDING(RetEnvEvento)
  KOR_BIND_ATTR(versao)
  KOR_BIND_TEXT(idLote)
  KOR_BIND_TEXT(tpAmb)
  KOR_BIND_TEXT(verAplic)
  KOR_BIND_TEXT(cOrgao)
  KOR_BIND_TEXT(cStat)
  KOR_BIND_TEXT(xMotivo)
  KOR_BIND_LIST(RetEvento, retEvento)
};

// The processed event: the signed evento followed by the authority's retEvento, each put in
// place as a copy of the element it came in (set_evento, set_retEvento, in that order).
struct ProcEventoNFe : Element {
  static constexpr const char* kTag = "procEventoNFe";
  KOR_BINDING(ProcEventoNFe)
  KOR_BIND_ATTR(versao)
  KOR_BIND_SUB(Evento, evento)
  KOR_BIND_SUB(RetEvento, retEvento)
  Evento set_evento(const Evento& signed_evento) { return Evento{append_copy(signed_evento)}; }
  RetEvento set_retEvento(const RetEvento& answer) { return RetEvento{append_copy(answer)}; }
};

using EnvEventoDocument = Document<EnvEvento>;
using EventoDocument = Document<Evento>;
using RetEnvEventoDocument = Document<RetEnvEvento>;
using ProcEventoNFeDocument = Document<ProcEventoNFe>;

inline EnvEventoDocument NewenvEvento() { return EnvEventoDocument::New(); }
inline EnvEventoDocument LoadenvEvento(const std::filesystem::path& f) { return EnvEventoDocument::Load(f); }
inline EnvEvento GetenvEvento(pugi::xml_document& doc) { return bind<EnvEvento>(doc); }

inline RetEnvEventoDocument NewretEnvEvento() { return RetEnvEventoDocument::New(); }
inline RetEnvEventoDocument LoadretEnvEvento(const std::filesystem::path& f) { return RetEnvEventoDocument::Load(f); }
inline RetEnvEvento GetretEnvEvento(pugi::xml_document& doc) { return bind<RetEnvEvento>(doc); }

inline EventoDocument NewEvento() { return EventoDocument::New(); }
inline EventoDocument LoadEvento(const std::filesystem::path& f) { return EventoDocument::Load(f); }
inline Evento GetEvento(pugi::xml_document& doc) { return bind<Evento>(doc); }

inline ProcEventoNFeDocument NewProcEvento() { return ProcEventoNFeDocument::New(); }
inline ProcEventoNFeDocument LoadProcEvento(const std::filesystem::path& f) { return ProcEventoNFeDocument::Load(f); }
inline ProcEventoNFe GetProcEvento(pugi::xml_document& doc) { return bind<ProcEventoNFe>(doc); }

}  // namespace kor::bindings
