// What the Facele and Febos exchanges share: the sale's two queries, the document type of a
// boleta, the gateway request and its log block.
#include "chile/chile_part.h"

#include <algorithm>

#include "hostlib/http.h"
#include "hostlib/messages.h"
#include "hostlib/text.h"
#include "package/log.h"

namespace kor {

void ChilePart::abrirVendaChile(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                const std::string& NRSEQVENDA) {
  // Both queries are reopened with the same sale key. An empty sale is only logged, and the
  // readers then see empty rowsets.
  for (DataSet* q : {&adqVendaChile, &adqImpVendaChile}) {
    q->Close();
    q->ParamByName("P_CDFILIAL", CDFILIAL).ParamByName("P_CDCAIXA", CDCAIXA).ParamByName("P_NRSEQVENDA", NRSEQVENDA);
    q->Open();
    if (q == &adqVendaChile && q->rows().empty()) NFCeDebug("ERRO     =adqVendaChile vazio");
  }
}

void ChilePart::fecharVendaChile() {
  adqVendaChile.Close();
  adqImpVendaChile.Close();
}

// A credit note keeps "61"; a boleta is "39" when the taxed total is positive and "41" otherwise.
std::string ChilePart::tipoDocumento(const std::string& tipo) {
  if (tipo == "61") return tipo;
  return numero_atual(adqImpVendaChile.rows(), "VRTOTTRIBUT") > 0 ? "39" : "41";
}

std::string ChilePart::enviarGateway(const std::string& url, const std::string& corpo) {
  // Line breaks are removed from the answer before any caller logs or parses it.
  return RemoveQuebras(ConectaIdHttp(http_gateway_, url, "20", corpo));
}

void ChilePart::logResposta(const std::string& funcao, const std::string& url, const std::string& resposta) {
  NFCeDebug("P_FUNCAO     =" + funcao);
  NFCeDebug("NFCeService  =" + url);
  NFCeDebug("Response     =" + NFCeDebugResposta(resposta));
  NFCeDebug(kNFCeDebugLinhaFim);
  NFCeDebug("");
}

std::string ChilePart::form_piece(const std::string& name, const std::string& value) {
  // Each piece ends in '&', so pieces can be concatenated into a form body.
  return name + "=" + URLEncode(value) + "&";
}

// Any std::exception from opening the queries or from the exchange becomes an error message and a
// false result. The queries are closed after either a result or a caught exception.
bool ChilePart::executarTroca(const std::string& CDFILIAL, const std::string& CDCAIXA,
                              const std::string& NRSEQVENDA, const std::function<bool()>& troca) {
  bool resultado = false;
  try {
    abrirVendaChile(CDFILIAL, CDCAIXA, NRSEQVENDA);
    resultado = troca();
  } catch (const std::exception& e) {
    Mensagem(e.what(), "", "N", "N", mtErro, "", "");
  }
  fecharVendaChile();
  return resultado;
}

}  // namespace kor
