// The NFC-e document built from the rows its queries return, without a database, a gateway
// or files: what gerarXmlNFCe signs and saves, and what the tests and benchmarks build.
// Written with XmlWriter, not the pugixml DOM: the build writes every element once, in
// document order, and a DOM costs three to four times a whole document's time budget.
#pragma once

#include <filesystem>
#include <string>

#include "hostlib/rowset.h"

namespace kor {

struct NFCeRows {
  Rowset& venda;                    // adqVendaNFCe: one row per item, the sale on every row
  const Rowset& consumidor;         // adqConsumidorNFCe
  const Rowset& integracao_fili;    // adqIntegracaoFili
  const Rowset& id_integracao;      // adqIdIntegracao: the order the sale came from
  const Rowset& integracao;         // adqIntegracao (empty when not looked up)
  Rowset& pagamentos;               // cdsMovCaixaNFCe, or adqRecCancNFCe for a cancelled sale
};

struct NFCeParams {
  std::string tpEmis = "1";        // "1" normal, "9" offline contingency
  std::string utc_offset = "-03:00";  // the server's offset (characters 20-25 of getDataEmissNFCe)
  std::string verProc;             // the package's version
};

struct NFCeDocument {
  std::string xml;        // the unsigned document text, UTF-8 with its declaration
  std::string chave;      // NRACESSONFCE
  double vNF = 0;         // document total
  double vICMS = 0;       // ICMS total
  bool dest = false;      // a <dest> group was written
  std::string doc_consumidor;  // NRINSCRCONS of the consumer when dest was written
};

// Builds the whole document: ide, emit, dest, the items, total, transp, pag, infIntermed,
// infAdic, infRespTec. Moves the cursors of `venda` and `pagamentos`. Throws what the items
// throw (a code that is not an integer) and std::out_of_range for a missing column.
NFCeDocument build_nfce_document(const NFCeRows& rows, const NFCeParams& params);

// The day's document folder of a register: <base>/Dados/XML_NFCe/<branch>-<register>-<yyyy-mm-dd>.
// Not created here. A code that cannot be a path component raises std::invalid_argument.
std::filesystem::path pasta_documentos_nfce(const std::string& CDFILIAL, const std::string& CDCAIXA);

class TrdmFuncoesNFCe;

// Closes and reopens the build's queries on the module for the sale: adqVendaNFCe, the
// branch's integration, the order, the integration when the branch has no CNPJ of its own,
// adqConsumidorNFCe (clearing FDocConsumidor), and the payments into cdsMovCaixaNFCe
// (adqRecCancNFCe for a cancelled sale). Returns the module's rows. Raises database errors.
NFCeRows consultar_venda(TrdmFuncoesNFCe& m, const std::string& CDFILIAL, const std::string& CDCAIXA,
                         const std::string& CDLOJA, const std::string& NRSEQVENDA);

}  // namespace kor
