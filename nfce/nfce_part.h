// The NFC-e part of TrdmFuncoesNFCe: the queries, commands and methods of issuing a sale's
// NFC-e (submission and the online flow) and of cancelling it. The module owns the part; the
// part works on the module's connection and shared fields.
#pragma once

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

 private:
  TrdmFuncoesNFCe& module_;
};

}  // namespace kor
