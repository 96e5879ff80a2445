/*
 * Builds the sale's rDE: the payments query is reopened with the first sale row's keys, montar_rDE
 * writes the document, and its XML is kept in F.FXmlNFCe. With no sale rows the payments stay
 * closed and an empty rowset is passed, so montar_rDE raises its no-lines error. Any
 * std::exception comes back out as std::runtime_error with the same message.
 */
#include <stdexcept>

#include "package/funcoes_nfce.h"
#include "paraguay/rde_document.h"

namespace kor {

DocumentoSignature ParaguayPart::gerarXMLSignature(const std::string& serie, const std::string& numero,
                                                   const std::string& codigoSeguranca, const std::string& tipoEmissao,
                                                   const DateTime& emissao) {
  try {
    Rowset& venda = adqVendaSignature.rows();
    venda.first();
    DataSet& recebimentos = module_.adqRecebimentoNFCe;
    recebimentos.Close();
    if (!venda.eof())
      recebimentos.ParamByName("P_CDFILIAL", venda.text("CDFILIAL"))
          .ParamByName("P_CDCAIXA", venda.text("CDCAIXA"))
          .ParamByName("P_NRSEQVENDA", venda.text("NRSEQVENDA"))
          .Open();
    Rowset semPagamentos;
    DocumentoSignature doc = montar_rDE(venda, recebimentos.Active() ? recebimentos.rows() : semPagamentos, serie,
                                        numero, codigoSeguranca, tipoEmissao, emissao);
    F.FXmlNFCe = doc.xml;
    return doc;
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
}

}  // namespace kor
