// The NFC-e part of TrdmFuncoesNFCe: the queries, commands and methods of issuing a sale's
// NFC-e (submission and the online flow) and of cancelling it. The module owns the part; the
// part works on the module's connection and shared fields.
#pragma once

#include <optional>
#include <string>

#include "hostlib/database.h"
#include "hostlib/rowset.h"
#include "package/funcoes_nfce_state.h"

namespace kor {

class TrdmFuncoesNFCe;

// Named queries and commands of the part, defined with their SQL in nfce/nfce_queries.cpp.
extern const Query sql_adqNFCeOnline, sql_adqParaVend, sql_qryProdVenda, sql_acmUpdChaveNFCe,
    sql_acmUpdXmlNFCe, sql_acmUpdNFCeOnline;
// The cancellation's commands, defined in nfce/cancellation.cpp.
extern const Query sql_acmUpdCancelaNFCe, sql_acmUpdCancVenChile;

class NFCePart {
 public:
  // `module` gives the methods not yet moved into the part (the document build, the QR link,
  // the gateway client); `adcFuncoesNFCe` and `state` are the module's own.
  NFCePart(Connection& adcFuncoesNFCe, FuncoesNFCeState& state, TrdmFuncoesNFCe& module)
      : adcFuncoesNFCe(adcFuncoesNFCe), F(state), module_(module) {}
  NFCePart(const NFCePart&) = delete;
  NFCePart& operator=(const NFCePart&) = delete;

  Connection& adcFuncoesNFCe;
  FuncoesNFCeState& F;

  // ---- Database components ----
  // The sale's NFC-e parameters: sale, branch parameters, state, authority addresses, register.
  DataSet adqNFCeOnline{adcFuncoesNFCe, sql_adqNFCeOnline};
  // The branch's integration flags (P_CDFILIAL).
  DataSet adqParaVend{adcFuncoesNFCe, sql_adqParaVend};
  // The product of a sale's item, by access key and item number.
  DataSet qryProdVenda{adcFuncoesNFCe, sql_qryProdVenda};
  // VENDA by its key: access key and launch number.
  Command acmUpdChaveNFCe{adcFuncoesNFCe, sql_acmUpdChaveNFCe};
  // VENDA by its key: the stored document, QR link, flags and print flag.
  Command acmUpdXmlNFCe{adcFuncoesNFCe, sql_acmUpdXmlNFCe};
  // VENDA by NRACESSONFCE: the status columns of a submission.
  Command acmUpdNFCeOnline{adcFuncoesNFCe, sql_acmUpdNFCeOnline};
  // VENDA by NRACESSONFCE: a cancellation recorded (status, protocol, processed event).
  Command acmUpdCancelaNFCe{adcFuncoesNFCe, sql_acmUpdCancelaNFCe};
  // VENDA by its key: the cancellation of an outlet that does not issue NFC-e.
  Command acmUpdCancVenChile{adcFuncoesNFCe, sql_acmUpdCancVenChile};

  // ---- Cancellation (nfce/cancellation.cpp) ----
  // Cancels the NFC-e of the sale in `venda` (the host's row, read at its current record;
  // a missing field raises std::out_of_range naming it, a null reads as ""). `branch` names
  // the archive folder. True when the cancellation was recorded in the sale row. Catches
  // everything: the operator sees "Exception NFCeOnlineCanc: " and the result is false.
  bool NFCeOnlineCanc(const Rowset& venda, const std::string& branch);

  // ---- Online issuing (nfce/online_flow.cpp) ----
  // The country hand-over at the start of NFCeOnline, by the branch's adqParaVend: with
  // IDUTLINTFACELE "S" the sale goes to its provider by IDINTBOLETCHILE ("2" Febos, "3" the
  // Signature integration, anything else Facele, both Chilean ones with type "39") and that
  // result is NFCeOnline's; with IDUTLNFSVENCONS "S" (service invoices) the result is true at
  // once. Nothing (the NFC-e flow goes on) otherwise. Touches no NFC-e column of the sale;
  // raises what the opening or an exchange does not catch.
  std::optional<bool> entregaPais(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                  const std::string& NRSEQVENDA);
  // Issues the sale's NFC-e: build, sign, QR link, submission; without an authorisation, the
  // same sale again in offline contingency under a new key. Stores the document, link, flags
  // and print flag in VENDA. True when authorised online; the out strings (key, link, protocol
  // or "CONTIGENCIA") are set on both paths. Raises on any other failure, the out strings
  // then untouched. Runs after entregaPais, which has read the branch's flags.
  bool NFCeOnline(std::string& chave, std::string& linkQRCode, std::string& retorno, const std::string& CDFILIAL,
                  const std::string& CDCAIXA, const std::string& NRSEQVENDA);

  // ---- Submission (nfce/submission.cpp) ----
  // The enviNFe batch (synchronous) around the signed NFe of `xmlNFe`, as text; the NFe is
  // taken without its XML declaration. Raises when `xmlNFe` is not a well-formed NFe.
  static std::string lote_enviNFe(const std::string& xmlNFe, const std::string& idLote, const std::string& versao);
  // Wraps the signed document `xmlNFe` into the enviNFe batch (with infNFeSupl of FLinkQRCode),
  // saves it, sends it and records the authority's answer in the sale's status columns.
  // REQUIRES adqNFCeOnline open on the sale. True when the NFC-e was authorised (or, in the
  // retConsReciNFe form, is still in processing); sets FIdLote, FXmlNFCe (the batch, then the
  // distribution document), FRetornoNFCe and possibly FConsumoIndevido. Never raises.
  bool transmitirNFCe(const std::string& xmlNFe, const std::string& CDFILIAL, const std::string& NRLANCTONFCE,
                      const std::string& NRCERTDIGNFCE, const std::string& SGESTADO,
                      const std::string& CDESTADOIBGE, const std::string& IDTPAMBNFCE,
                      const std::string& CDVERSAOXMLNFCE, const std::string& CDVERSAOQRCNFCE,
                      const std::string& tipoEmissao, const std::string& WSAUTORIZACAONFC,
                      const std::string& CDURLWSNFC, const std::string& NRTIMEOUTNFCE,
                      const std::string& IDEMITNFCECONTI, const std::string& WSSITEUFQRCODENFC,
                      const std::string& IDEXIBMSGREJNFCE);
  // FXmlNFCe := the nfeProc of the batch's NFe and the answer's protNFe; `chave` is not used.
  // On an error the operator is told and FXmlNFCe is kept.
  void geraXmlProRec(const std::string& resposta, const std::string& lote, const std::string& chave,
                     const std::string& versao);
  // The item number a rejection names ("003"), from the digits after the first " - ".
  static std::string returnNRSEQUITVEND(const std::string& observacao);
  // The status columns of the sale whose access key is `chave` (acmUpdNFCeOnline); a
  // rejection naming an item gets the item's product appended. Raises when no row changes.
  void gravarStatusNFCe(const std::string& status, const std::string& observacao, const std::string& recibo,
                        const std::string& operador, const std::string& modo, const std::string& protocolo,
                        const std::string& dhRecbto, const std::string& chave, const std::string& dezenas);

 private:
  TrdmFuncoesNFCe& module_;
};

}  // namespace kor
