// The Chilean part of TrdmFuncoesNFCe: the DTE (electronic tax document) of a sale and its
// exchanges with the providers Facele and Febos. The module owns the part; the part works on
// the module's connection, shared fields and gateway session.
#pragma once

#include <functional>
#include <string>

#include "hostlib/database.h"
#include "hostlib/http.h"
#include "hostlib/rowset.h"
#include "package/funcoes_nfce_state.h"

namespace kor {

// Named queries and commands of the part, defined with their SQL in chile/chile_queries.cpp.
extern const Query sql_adqVendaChile, sql_adqImpVendaChile, sql_acmUpdNFCeChile, sql_acmUpdNFCeChileCanc,
    sql_acmUpdPdfNFCeChile;

// Reads of the current row that take a rowset without one (a sale without items) as nulls:
// "" and 0, as the host's datasets read an empty result.
inline std::string texto_atual(const Rowset& rows, std::string_view column) {
  return rows.eof() ? std::string() : rows.text(column);
}
inline double numero_atual(const Rowset& rows, std::string_view column) {
  return rows.eof() ? 0.0 : rows.number(column);
}

// The DTE text of a sale from its item rows (adqVendaChile, read from its current row for the
// header; the cursor ends past the last row, or on the first for type "61") and its totals
// row (adqImpVendaChile, on its row). `tipo` "39", "41" or "61"; `provedor` "1" Facele, "2"
// Febos. One line, declared ISO-8859-1 and written in ASCII only: a character outside ASCII
// is a character reference, so the bytes are true to the declaration and to the UTF-8
// request that carries them. Raises std::runtime_error with the cause's message.
std::string geraXmlDTE(Rowset& venda, const Rowset& impostos, const std::string& tipo,
                       const std::string& provedor, const DateTime& hoje);

// The internal identifier of a Febos request: a uniform draw from 0 to 99999998 in decimal,
// from the generator of the access key's code (seeded once per process); an identifier
// already drawn by this process is drawn again, so the sales of a day never share one.
std::string sortearIdInternoFebos();

// A Febos answer split at "|": the code, then on code "10" the folio, the provider's
// identifier and the message (the rest), else the message and the detail (the rest).
struct RespostaFebos {
  std::string codigo, folio, identificador, mensagem, detalhe;
};
RespostaFebos lerRespostaFebos(const std::string& resposta);

class ChilePart {
 public:
  ChilePart(Connection& adcFuncoesNFCe, FuncoesNFCeState& state, HttpSession& http_gateway)
      : adcFuncoesNFCe(adcFuncoesNFCe), F(state), http_gateway_(http_gateway) {}
  ChilePart(const ChilePart&) = delete;
  ChilePart& operator=(const ChilePart&) = delete;

  Connection& adcFuncoesNFCe;
  FuncoesNFCeState& F;

  // ---- Database components ----
  // One row per item of the sale: issuer, address, item, tax and the stored document identity
  // (P_CDFILIAL, P_CDCAIXA, P_NRSEQVENDA).
  DataSet adqVendaChile{adcFuncoesNFCe, sql_adqVendaChile};
  // The sale's totals, one row: VRTOTTRIBUT, VRTOTISENTO, VRIMPOPRODIT, IDINTBOLETCHILE.
  DataSet adqImpVendaChile{adcFuncoesNFCe, sql_adqImpVendaChile};
  // VENDA by its key: the DTE's status, folio, type, identifiers and dates.
  Command acmUpdNFCeChile{adcFuncoesNFCe, sql_acmUpdNFCeChile};
  // VENDA by its key: a credit note's folio and send time.
  Command acmUpdNFCeChileCanc{adcFuncoesNFCe, sql_acmUpdNFCeChileCanc};
  // VENDA by its key: the issued document's PDF (Base64 text) in DSARQXMLNFCE.
  Command acmUpdPdfNFCeChile{adcFuncoesNFCe, sql_acmUpdPdfNFCeChile};

  // The PDF file the last Facele exchange wrote (Dados/DTE_PDF/...); empty when it wrote none.
  std::string FArquivoPdfDTE;

  // ---- DTE document (chile/dte_document.cpp) ----
  // geraXmlDTE on the part's two queries (open for the sale, adqImpVendaChile on its row).
  std::string geraXmlDTE(const std::string& tipo, const std::string& provedor);

  // ---- Facele (chile/facele_exchange.cpp) ----
  // Issues the sale's DTE through Facele at `url` and records the folio (a credit note's in
  // NRFOLIODTECRED), then fetches and keeps the PDF. True when generaDTE succeeded. Never raises.
  bool conectaWebServiceFacele(const std::string& CDFILIAL, const std::string& CDCAIXA,
                               const std::string& NRSEQVENDA, const std::string& url, const std::string& tipo);
  // The generaDTE SOAP request around the sale's DTE; REQUIRES both queries open for the sale.
  std::string geraXmlGeneraDTE(const std::string& CDFILIAL, const std::string& CDCAIXA,
                               const std::string& NRSEQVENDA, const std::string& tipo);
  // The obtieneDTE SOAP request for an issued folio.
  std::string geraXmlObtieneDTE(const std::string& rutEmisor, const std::string& folio, const std::string& tipo);

  // ---- Febos (chile/febos_exchange.cpp) ----
  // Issues the sale's DTE through Febos at `url` and records the outcome ("A" or "R") on the
  // sale. True when the provider answered code "10". Never raises.
  bool conectaWebServiceFebos(const std::string& CDFILIAL, const std::string& CDCAIXA,
                              const std::string& NRSEQVENDA, const std::string& url, const std::string& tipo);

  // Closes, parameterises and opens both queries for the sale; logs a sale without items.
  void abrirVendaChile(const std::string& CDFILIAL, const std::string& CDCAIXA, const std::string& NRSEQVENDA);
  void fecharVendaChile();

 private:
  // ---- Shared by both exchanges (chile/provider_exchange.cpp) ----
  // An exchange's frame: opens the sale's queries, runs `troca`, and on any error shows its
  // message to the operator (kind 3) and gives false; closes the queries in every case.
  bool executarTroca(const std::string& CDFILIAL, const std::string& CDCAIXA, const std::string& NRSEQVENDA,
                     const std::function<bool()>& troca);
  // "61" stays; any other type becomes "39" when the sale has taxed items, else "41".
  std::string tipoDocumento(const std::string& tipo);
  // POSTs the form `corpo` on the module's gateway session (time-out 20 s); the answer
  // without CR and LF.
  std::string enviarGateway(const std::string& url, const std::string& corpo);
  // The log block of an answered request.
  static void logResposta(const std::string& funcao, const std::string& url, const std::string& resposta);
  // "name=<value URL-encoded>&".
  static std::string form_piece(const std::string& name, const std::string& value);

  // The provider's service namespace: the branch's (adqVendaChile open), else the default.
  std::string namespaceFacele();

  HttpSession& http_gateway_;
};

// Both queries open on a sale for the life of the object (for a caller outside the exchanges).
class ChileVendaAberta {
 public:
  ChileVendaAberta(ChilePart& part, const std::string& CDFILIAL, const std::string& CDCAIXA,
                   const std::string& NRSEQVENDA)
      : part_(part) {
    part_.abrirVendaChile(CDFILIAL, CDCAIXA, NRSEQVENDA);
  }
  ~ChileVendaAberta() { part_.fecharVendaChile(); }
  ChileVendaAberta(const ChileVendaAberta&) = delete;
  ChileVendaAberta& operator=(const ChileVendaAberta&) = delete;

 private:
  ChilePart& part_;
};

}  // namespace kor
