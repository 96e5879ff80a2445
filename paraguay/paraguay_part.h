// The Paraguayan part of TrdmFuncoesNFCe: the rDE document of a sale (numbering, security
// code, CDC, the XML text) and the queries and commands of its issuing. The module owns the
// part; the part works on the module's connection and shared fields.
#pragma once

#include <array>
#include <string>

#include "hostlib/database.h"
#include "hostlib/datetime.h"
#include "hostlib/rowset.h"
#include "package/funcoes_nfce_state.h"

namespace kor {

class TrdmFuncoesNFCe;

// Named queries and commands of the part, defined with their SQL in paraguay/signature_queries.cpp.
extern const Query sql_adqVendaSignature, sql_acmUpdSignature;
// The branch's Authorization value for the Signature integration (PARAVEND.DSTOKENSIGNA), defined
// in paraguay/signature_exchange.cpp.
extern const Query sql_adqTokenSignature;

// The result array of a Signature request: GetDocument fills 0 StatusCode, 1 StatusDate,
// 2 StatusDetail; GetDocumentXml fills 0 with the signed document.
using ResultadoSignature = std::array<std::string, 10>;

// The rDE text and its CDC, as gerarXMLSignature returns them.
struct DocumentoSignature {
  std::string xml;
  std::string cdc;
};

class ParaguayPart {
 public:
  // `module` gives the module's payment query and series look-up; `adcFuncoesNFCe` and
  // `state` are the module's own.
  ParaguayPart(Connection& adcFuncoesNFCe, FuncoesNFCeState& state, TrdmFuncoesNFCe& module)
      : adcFuncoesNFCe(adcFuncoesNFCe), F(state), module_(module) {}
  ParaguayPart(const ParaguayPart&) = delete;
  ParaguayPart& operator=(const ParaguayPart&) = delete;

  Connection& adcFuncoesNFCe;
  FuncoesNFCeState& F;

  // ---- Database components ----
  // The sale's lines with the issuer's data (P_CDFILIAL, P_CDCAIXA, P_NRSEQVENDA): whole
  // quantities grouped when the branch asks for it, the others row by row; a fee product
  // with treatment 'P' carries its surcharge in the unit price.
  DataSet adqVendaSignature{adcFuncoesNFCe, sql_adqVendaSignature};
  // VENDA by its key: the outcome of an issuing (status, message, number, series, CDC,
  // security code, dates and the stored document).
  Command acmUpdSignature{adcFuncoesNFCe, sql_acmUpdSignature};

  // ---- Numbering and security code (paraguay/signature_numbering.cpp) ----
  // The next document number of the branch, series and environment, as text (the host's
  // numbering, PrxNumeroNFCe). Raises database errors.
  std::string getNrNotaSignature(const std::string& CDFILIAL, const std::string& serie,
                                 const std::string& ambiente);
  // A random 9-digit security code that validaNrLanc accepts for `numero`. Raises
  // std::invalid_argument when `numero` is not an integer.
  static std::string getNrLancSignature(const std::string& numero);

  // ---- CDC (paraguay/cdc.cpp) ----
  // The 44-character CDC: the pieces in order, the RUC zero-filled to 8 and the point of
  // issue to 3, the issue date as yyyymmdd, and the modulo-11 check digit with weights 2 to
  // 11. Raises std::invalid_argument when a piece holds a character that is not a digit.
  static std::string gerarChaveAcessoSignature(const std::string& tipoDocumento, const std::string& ruc,
                                               const std::string& dvRuc, const std::string& estabelecimento,
                                               const std::string& pontoExpedicao, const std::string& numero,
                                               const std::string& tipoContribuinte,
                                               const std::string& tipoEmissao, const std::string& codigoSeguranca,
                                               const DateTime& emissao);

  // ---- Document (paraguay/rde_generation.cpp) ----
  // The rDE of the sale adqVendaSignature is open on (REQUIRES it open; its cursor ends past
  // the last row), with its payments from the module's adqRecebimentoNFCe. Stores the text
  // in FXmlNFCe. `tipoEmissao` "1" normal, "2" contingency. Raises std::runtime_error with
  // the message of whatever failed.
  DocumentoSignature gerarXMLSignature(const std::string& serie, const std::string& numero,
                                       const std::string& codigoSeguranca, const std::string& tipoEmissao,
                                       const DateTime& emissao);

  // ---- Signature integration exchange (paraguay/signature_exchange.cpp) ----
  // PARAVEND.DSTOKENSIGNA of the branch (P_CDFILIAL).
  DataSet adqTokenSignature{adcFuncoesNFCe, sql_adqTokenSignature};
  // Numbers, builds and issues the sale's rDE through the integration at `url` (its base
  // address) and records the outcome with acmUpdSignature: "A" with the signed document when
  // approved, else "R" with the contingency document. True when approved, or when the sale has
  // no lines (nothing is sent). Never raises: an error is shown to the operator and gives false.
  bool conectaWebServiceSignature(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                  const std::string& NRSEQVENDA, const std::string& url);
  // One request ("SendDocument", "GetDocument", "GetDocumentXml") to url + "/" + operation,
  // authorised by FAutorizacaoSignature; the answer read into `resultado`. False, without a
  // message, when the address is blank, the authorization is missing (nothing is sent), the
  // exchange fails or the answer does not say "response_code":200. Never raises.
  bool IntegracaoSignature(const std::string& operacao, const std::string& url, const std::string& xml,
                           const std::string& cdc, ResultadoSignature& resultado);
  // Reads an answer's XML text: SendDocument true when Success is "true"; GetDocument stores
  // StatusCode, StatusDate and StatusDetail and is true when StatusCode is not empty;
  // GetDocumentXml stores the signed rDE the answer carries (Base64 in Xml) and is true when
  // StatusCode is not empty and that is a well-formed rDE. False for anything unreadable.
  static bool getRetornoSignature(const std::string& operacao, const std::string& resposta,
                                  ResultadoSignature& resultado);
  // FAutorizacaoSignature := the branch's DSTOKENSIGNA ("" when none). Raises database errors.
  void carregarAutorizacaoSignature(const std::string& CDFILIAL);
  // The Authorization header value of the integration's requests; never logged.
  std::string FAutorizacaoSignature;

 private:
  TrdmFuncoesNFCe& module_;
};

}  // namespace kor
