// TrdmFuncoesNFCe: the service module of NFC-e, DTE and rDE. It owns one database connection,
// its named queries and commands (each keeping its last result), the state that the steps of
// one entry-point call share, and its parts (one per subsystem, each declared in its folder).
// Its methods live in the files of their subsystems.
#pragma once

#include <string>

#include "hostlib/database.h"
#include "hostlib/http.h"
#include "hostlib/rowset.h"
#include "chile/chile_part.h"
#include "nfce/nfce_part.h"
#include "paraguay/paraguay_part.h"
#include "package/funcoes_nfce_state.h"

namespace kor {

// Named queries and commands of the module. Each is defined, with its SQL per dialect, in the
// file of the subsystem that uses it.
// nfce/sale_numbering.cpp
extern const Query sql_adqNumeroSerieNFCe, sql_adqIdImpVenda;
// nfce/gateway_client.cpp, nfce/service_status.cpp
extern const Query sql_adqVerConsuIndevido, sql_adqHorario;
// nfce/document_queries.cpp
extern const Query sql_adqVendaNFCe, sql_adqConsumidorNFCe, sql_adqIntegracaoFili, sql_adqIdIntegracao,
    sql_adqIntegracao, sql_adqRecebimentoNFCe, sql_adqRecCancNFCe;

// The shared fields (FXmlNFCe, FChaveNFCe, ...) come from FuncoesNFCeState; the parts hold
// references to them and to the connection.
class TrdmFuncoesNFCe : public FuncoesNFCeState {
 public:
  TrdmFuncoesNFCe();   // runs DataModuleCreate
  ~TrdmFuncoesNFCe();  // runs DataModuleDestroy
  TrdmFuncoesNFCe(const TrdmFuncoesNFCe&) = delete;
  TrdmFuncoesNFCe& operator=(const TrdmFuncoesNFCe&) = delete;

  // ---- Database components ----
  Connection adcFuncoesNFCe;
  // sale numbering
  DataSet adqNumeroSerieNFCe{adcFuncoesNFCe, sql_adqNumeroSerieNFCe};
  DataSet adqIdImpVenda{adcFuncoesNFCe, sql_adqIdImpVenda};
  // gateway client and service status
  DataSet adqVerConsuIndevido{adcFuncoesNFCe, sql_adqVerConsuIndevido};
  DataSet adqHorario{adcFuncoesNFCe, sql_adqHorario};
  // document build
  DataSet adqVendaNFCe{adcFuncoesNFCe, sql_adqVendaNFCe};
  DataSet adqConsumidorNFCe{adcFuncoesNFCe, sql_adqConsumidorNFCe};
  DataSet adqIntegracaoFili{adcFuncoesNFCe, sql_adqIntegracaoFili};
  DataSet adqIdIntegracao{adcFuncoesNFCe, sql_adqIdIntegracao};
  DataSet adqIntegracao{adcFuncoesNFCe, sql_adqIntegracao};
  DataSet adqRecebimentoNFCe{adcFuncoesNFCe, sql_adqRecebimentoNFCe};
  DataSet adqRecCancNFCe{adcFuncoesNFCe, sql_adqRecCancNFCe};
  Rowset cdsMovCaixaNFCe;  // the payment rows the pag group walks (a read-only copy)

  // ---- Parts ----
  NFCePart nfce{adcFuncoesNFCe, *this, *this};  // submission, online flow, cancellation
  ParaguayPart paraguay{adcFuncoesNFCe, *this, *this};  // rDE document and its issuing
  HttpSession http_gateway;  // the gateway's connection, reused by the module's requests
  ChilePart chile{adcFuncoesNFCe, *this, http_gateway};  // DTE, Facele and Febos

  // ---- Sale numbering (nfce/sale_numbering.cpp) ----
  // The register's series; REQUIRES nothing; raises database errors.
  std::string getNumeroSerieNFCe(const std::string& CDFILIAL, const std::string& CDCAIXA);
  // VENDA.IDIMPVENDA of the sale ("" when null or no row); raises database errors.
  std::string getIdImpVenda(const std::string& CDFILIAL, const std::string& CDCAIXA,
                            const std::string& NRSEQVENDA);

  // ---- Gateway client (nfce/gateway_client.cpp) ----
  // True when the request was sent and its answer is well-formed XML (in `resposta`).
  bool conectaNFCeService(const std::string& funcao, const std::string& xml, const std::string& certificado,
                          const std::string& sgEstado, const std::string& ibgeEstado,
                          const std::string& ambiente, const std::string& versaoXml,
                          const std::string& versaoQr, const std::string& tipoEmissao,
                          const std::string& linkUri, const std::string& tag, const std::string& url,
                          const std::string& timeout, const std::string& emiteOffline,
                          const std::string& exibeErro, std::string& resposta);
  std::string URLEncodeUnsafeChars(const std::string& text);
  // Sets FConsumoIndevido; a database error leaves it unchanged.
  void verConsumoIndevido();

  // ---- Service status and server date (nfce/service_status.cpp) ----
  bool statusServicoNFCe(const std::string& certificado, const std::string& sgEstado, const std::string& cUF,
                         const std::string& tpAmb, const std::string& versao, const std::string& versaoQr,
                         const std::string& tipoEmissao, const std::string& linkUri, const std::string& url,
                         const std::string& timeout);
  bool dataServicoNFCe(const std::string& certificado, const std::string& sgEstado, const std::string& cUF,
                       const std::string& tpAmb, const std::string& versao, const std::string& versaoQr,
                       const std::string& tipoEmissao, const std::string& linkUri, const std::string& url,
                       const std::string& timeout);
  // The server's "yyyy-mm-ddThh:nn:ss-03:00"; the register's clock with "-03:00" on failure.
  std::string getDataEmissNFCe();

  // ---- QR code (nfce/qrcode.cpp) ----
  // The consumer's QR link for versaoQr "100", "2" or "3" (empty for any other), online or
  // contingency form; logs "stConcatQR   =" (the CSC masked). Version "3" in contingency has
  // the fields signed by the gateway with the settings of the last build and records its
  // FDigestValue; throws QRCodeSemAssinatura (nfce/qrcode.h) when no signature comes back.
  // Throws std::invalid_argument for an emission date or UTC offset that does not parse.
  std::string gerarLinkQRCodeNFCe(bool online, const std::string& urlBase, const std::string& chave,
                                  const std::string& versaoQr, const std::string& tpAmb,
                                  const std::string& docDestinatario, const std::string& dataEmissao,
                                  const std::string& fusoUtc, const std::string& digestValue,
                                  const std::string& idToken, const std::string& csc, double vNF, double vICMS);

  // ---- Document build (nfce/document*.cpp) ----
  bool gerarXmlNFCe(const std::string& CDFILIAL, const std::string& CDCAIXA, const std::string& CDLOJA,
                    const std::string& NRSEQVENDA, const std::string& tpEmis,
                    const std::string& IDEXIBMSGREJNFCE);
  std::string RetCaracterEspecial(const std::string& text);
  // Bytes of a hexadecimal text (a trailing odd digit is ignored; a bad digit raises).
  std::string HexToBytes(const std::string& hex);
  std::string BytesToBase64(const std::string& bytes);
  std::string HexToBase64(const std::string& hex);

 private:
  void DataModuleCreate();
  void DataModuleDestroy();
  void adcFuncoesNFCeBeforeConnect(Connection& c);
  void adcFuncoesNFCeAfterConnect(Connection& c);
};

}  // namespace kor
