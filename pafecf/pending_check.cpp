// The pending-report check: retries what the authority has not accepted and warns the
// operator, as the fiscal-register rules require.
#include "hostlib/messages.h"
#include "pafecf/report_messages.h"
#include "package/xml_paf_ecf.h"

namespace kor {

// Works only for tipo "reducaoz". For any other tipo, or when no pending rows are found, it
// returns before the warnings and leaves quantidade as the caller passed it. cdsParaVend is
// reloaded for every tipo.
void TrdmXmlPafEcf::VerificaEnvio(const std::string& chamador, const std::string& CDFILIAL,
                                  const std::string& CDCAIXA, const std::string& tipo, int& quantidade) {
  cdsParaVend = getParaVend(CDFILIAL);
  if (tipo != "reducaoz") return;
  cdsRedzPendente = getEnvioPendenteRedz(CDFILIAL, CDCAIXA);
  if (cdsRedzPendente.empty()) return;

  for (cdsRedzPendente.first(); !cdsRedzPendente.eof(); cdsRedzPendente.next()) {
    const std::string status = cdsRedzPendente.text("IDENVIOXMLREDZ");
    const DateTime DTREDUCAOZ = *cdsRedzPendente.datetime("DTREDUCAOZ");
    // N, empty, X and C rebuild and send the report again. E and A only query the authority with
    // the stored receipt. Any other status, such as S, is skipped.
    if (status == "N" || status.empty() || status == "X" || status == "C")
      gerarXmlReducao(CDFILIAL, CDCAIXA, DTREDUCAOZ);
    else if (status == "E" || status == "A")
      consultaXmlReducao(CDFILIAL, CDCAIXA, cdsRedzPendente.text("DSRECIBOXMLREDZ"), status,
                         cdsRedzPendente.text("NRSERIEREDZ"), DTREDUCAOZ);
  }

  const auto avisar = [&](const std::string& texto) { Mensagem(texto, "", "N", "N", mtAviso, chamador, ""); };
  // Above 20 the count is never read: quantidade is fixed at 20 and only Arq_15Pen is shown.
  if (getMenorArquivoXml(CDFILIAL, CDCAIXA) > 20) {
    avisar(msgPadrao("Arq_15Pen"));
    quantidade = 20;
    return;
  }
  quantidade = getQtdArquivosRedz(CDFILIAL, CDCAIXA);
  // Nine or more, five to eight, and one to four each pick their own message, and zero shows none.
  // For example, 6 gives Arq_Pend58 with "6".
  if (quantidade >= 9)
    avisar(msgPadrao("Arq_Pend9", std::to_string(quantidade)));
  else if (quantidade >= 5)
    avisar(msgPadrao("Arq_Pend58", std::to_string(quantidade)));
  else if (quantidade >= 1)
    avisar(msgPadrao("Arq_Pend", std::to_string(quantidade)));
}

}  // namespace kor
