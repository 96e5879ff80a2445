// The Febos exchange: generaDTE through the gateway, answered in "|"-separated text.
#include <mutex>
#include <unordered_set>

#include "chile/chile_part.h"
#include "hostlib/messages.h"
#include "hostlib/text.h"
#include "nfce/access_key.h"
#include "package/log.h"

namespace kor {

// Draws a number with draw_code(99'999'999) and redraws until it is not among those already drawn
// in this process, so no two sales share an id until the record is cleared. The mutex keeps
// concurrent callers from racing on the set.
std::string sortearIdInternoFebos() {
  // A day's sales are far fewer than the million kept; past it the record starts again.
  static std::mutex m;
  static std::unordered_set<long long> sorteados;
  std::lock_guard lock(m);
  if (sorteados.size() >= 1'000'000) sorteados.clear();
  long long id;
  do id = draw_code(99'999'999);
  while (!sorteados.insert(id).second);
  return std::to_string(id);
}

namespace {

// Taking a field: the text before the first "|" ("" when there is none), and the text up to
// and including that "|" cut off.
std::string campo(std::string& resto) {
  const size_t p = resto.find('|');
  // Without a '|', resto is left whole, and lerRespostaFebos then reads it as the rest of the
  // answer.
  if (p == std::string::npos) return {};
  std::string f = resto.substr(0, p);
  resto.erase(0, p + 1);
  return f;
}

}  // namespace

RespostaFebos lerRespostaFebos(const std::string& resposta) {
  RespostaFebos r;
  std::string resto = resposta;
  r.codigo = campo(resto);
  // Code "10" is followed by folio, identifier and message: "10|123|abc|ok" gives folio "123",
  // identifier "abc" and message "ok". Any other code carries a message and a detail: "99|Error|x"
  // gives message "Error" and detail "x". A text with no '|' gives an empty code and message and
  // puts the whole text in detail.
  if (r.codigo == "10") {
    r.folio = campo(resto);
    r.identificador = campo(resto);
    r.mensagem = resto;
  } else {
    r.mensagem = campo(resto);
    r.detalhe = resto;
  }
  return r;
}

bool ChilePart::conectaWebServiceFebos(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                       const std::string& NRSEQVENDA, const std::string& url,
                                       const std::string& tipoPedido) {
  return executarTroca(CDFILIAL, CDCAIXA, NRSEQVENDA, [&] {
    const std::string tipo = tipoDocumento(tipoPedido);
    const std::string rut = texto_atual(adqVendaChile.rows(), "CDINSCMUNI");
    // Provider "2" builds the Febos layout, and accents are removed before it is sent.
    const std::string dte = RemoveAcentos(geraXmlDTE(tipo, "2"));
    const std::string idInterno = sortearIdInternoFebos();

    NFCeDebug("INICIO       =");
    NFCeDebug("P_XML        =" + dte);
    const std::string resposta =
        enviarGateway(url, form_piece("P_FUNCAO", "generaDTE") + form_piece("P_XML", dte) +
                               form_piece("P_RUTEMISOR", RemoveAcentos(rut)) + form_piece("P_INTERNALID", idInterno) +
                               form_piece("P_IDTPDTE", tipo));
    logResposta("generaDTE", url, resposta);

    const RespostaFebos r = lerRespostaFebos(resposta);
    Mensagem("Response: " + r.codigo + " - " + r.mensagem, resposta, "S", "N", mtInformacao, "", "");

    const DateTime agora = now();
    // The sale is updated either way. An accepted sale gets "A" with its folio and identifier; a
    // rejected one gets "R" with both empty and the detail added to the observation. The internal
    // id is stored in both cases.
    const bool aceito = r.codigo == "10";
    Params p{{"P_IDSTATUSNFCE", std::string(aceito ? "A" : "R")},
             {"P_DSOBSSTATUSNFCE",
              utf8_substr(aceito ? r.codigo + " - " + r.mensagem : r.codigo + " - " + r.mensagem + " (" + r.detalhe + ")",
                          0, 1000)},
             {"P_NRNOTAFISCALCE", aceito ? Ajusta(r.folio, 9) : std::string()},
             {"P_CDSERIENFCE", tipo},
             {"P_NRACESSONFCE", aceito ? r.identificador : std::string()},
             {"P_NRLANCTONFCE", idInterno},
             {"P_DTENVIONFCE", agora},
             {"P_DTEMISSAONFCE", agora},
             {"P_NRINSJURIEST", rut},
             {"P_CDFILIAL", CDFILIAL},
             {"P_CDCAIXA", CDCAIXA},
             {"P_NRSEQVENDA", NRSEQVENDA}};
    acmUpdNFCeChile.ExecuteOne(p);
    return aceito;
  });
}

}  // namespace kor
