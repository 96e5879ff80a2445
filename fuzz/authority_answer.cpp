// The authority's answers read through the bindings: whatever the gateway passes on (an
// answer the gateway client's check accepts), binding either fails with BindingError or
// reads every value without a crash, and lists hold exactly count() items.
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "hostlib/xml_check.h"
#include "nfce/bindings/nfecanxml_v100.h"
#include "nfce/bindings/retconsrecinfe_v400.h"
#include "nfce/bindings/retenvinfe_v400.h"

namespace b = kor::bindings;

namespace {

// Sums the lengths read so the reads have an observable effect.
size_t total = 0;  // what was read, so nothing is optimised away
void use(const std::string& text) { total += text.size(); }

void read(const b::InfProt& p) {
  for (const auto& v : {p.Id(), p.tpAmb(), p.verAplic(), p.chNFe(), p.dhRecbto(), p.nProt(), p.digVal(), p.cStat(),
                        p.xMotivo(), p.cMsg(), p.xMsg()})
    use(v);
}

template <class Item, class F>
void read_list(const b::List<Item>& list, F each) {
  // Reads each of the count() items, then requires at(count()) to throw BindingError, which shows
  // the list holds exactly that many.
  const size_t n = list.count();
  for (size_t i = 0; i < n; ++i) each(list.at(i));
  bool refused = false;
  try {
    (void)list.at(n);
  } catch (const b::BindingError&) {
    refused = true;
  }
  KOR_FUZZ_CHECK(refused);
}

template <class Doc, class F>
void bind_as(std::string_view answer, F each) {
  // A BindingError is an accepted outcome and ends the case; any other exception escapes to the
  // fuzzing engine as a failure.
  try {
    auto doc = Doc::FromXML(answer);
    each(doc.root());
    use(doc.xml());
  } catch (const b::BindingError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  try {
    // Only answers that parse_well_formed accepts, as the gateway client would, go on to binding.
    kor::parse_well_formed(answer);
  } catch (const kor::XmlNotWellFormed&) {
    return 0;
  }
  // Each answer is bound as all three document types; a type it does not fit is expected to end in
  // BindingError.
  bind_as<b::RetEnviNFeDocument>(answer, [](const b::RetEnviNFe& r) {
    for (const auto& v : {r.versao(), r.tpAmb(), r.verAplic(), r.cStat(), r.xMotivo(), r.cUF(), r.dhRecbto(),
                          r.infRec().nRec(), r.infRec().tMed()})
      use(v);
    // The single protNFe view exists exactly when protNFe_count() is positive.
    KOR_FUZZ_CHECK(r.protNFe().exists() == (r.protNFe_count() > 0));
    read(r.protNFe().infProt());
    use(r.protNFe().Signature().xml());
  });
  bind_as<b::RetConsReciNFeDocument>(answer, [](const b::RetConsReciNFe& r) {
    for (const auto& v : {r.versao(), r.nRec(), r.cStat(), r.xMotivo(), r.dhRecbto(), r.cMsg(), r.xMsg()}) use(v);
    read_list(r.protNFe(), [](const b::ProtNFe& p) { read(p.infProt()); });
  });
  bind_as<b::RetEnvEventoDocument>(answer, [](const b::RetEnvEvento& r) {
    for (const auto& v : {r.versao(), r.idLote(), r.cOrgao(), r.cStat(), r.xMotivo()}) use(v);
    read_list(r.retEvento(), [](const b::RetEvento& e) {
      const b::InfEventoRet i = e.infEvento();
      for (const auto& v : {i.Id(), i.cStat(), i.xMotivo(), i.chNFe(), i.tpEvento(), i.nSeqEvento(), i.dhRegEvento(),
                            i.nProt()})
        use(v);
      use(e.xml());
    });
  });
  return 0;
}
