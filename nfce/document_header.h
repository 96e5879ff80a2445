// The header groups of the NFC-e document (ide, emit, dest), written from the rows of
// adqVendaNFCe (current row), adqConsumidorNFCe and the order's integration queries.
#pragma once

#include <string>

#include "hostlib/rowset.h"
#include "hostlib/xml_writer.h"

namespace kor {

// The order's delivery or marketplace intermediary, as ide and infIntermed need it.
struct Intermediador {
  bool presente = false;  // indPres "4", indIntermed "1" and an infIntermed group
  std::string CNPJ;       // NRCNPJINTFILI, else NRCNPJINT
  std::string idCadIntTran;  // DSTOKENFILI, else NMINTEGRACAO
};

// Characters 5 to 7 of the order's IDORGCMDVENDA (adqIdIntegracao); empty without an order.
std::string id_integracao(const Rowset& comanda);

// True when adqIntegracao must be looked up: the branch has no registered intermediary CNPJ.
bool consulta_integracao(const Rowset& integracao_fili);

// Decides the presence indicator from the sale (IDRETBALLOJA), the branch's integration
// (adqIntegracaoFili), the order (adqIdIntegracao) and the integration (adqIntegracao; its
// values count as empty when the branch has a CNPJ of its own).
Intermediador intermediador(const Rowset& venda, const Rowset& integracao_fili, const Rowset& comanda,
                            const Rowset& integracao);

struct IdeParams {
  std::string tpEmis;      // "1" normal, "9" offline contingency
  std::string utc_offset;  // the server's offset, such as "-03:00"
  std::string verProc;     // the package's version text
};

// The groups are written where the writer stands (inside infNFe).
// <ide>. Reads the current row of `venda`.
void write_ide(XmlWriter& w, const Rowset& venda, const Intermediador& intermed, const IdeParams& p);
// <emit>. Reads the current row of `venda`.
void write_emit(XmlWriter& w, const Rowset& venda);
// <dest>, when the order or the sale carries a consumer document. Returns whether it was
// written; then `doc_consumidor` is the consumer's NRINSCRCONS (adqConsumidorNFCe).
bool write_dest(XmlWriter& w, const Rowset& venda, const Rowset& consumidor, const Rowset& comanda,
                std::string& doc_consumidor);

}  // namespace kor
