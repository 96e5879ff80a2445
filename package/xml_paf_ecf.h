// TrdmXmlPafEcf: the service module of the fiscal-register reports. Its connection opens
// with its first query (the module has no create event). Its queries and methods live in
// pafecf/, one file per concern.
#pragma once

#include <string>

#include "hostlib/database.h"
#include "hostlib/datetime.h"
#include "hostlib/http.h"
#include "hostlib/rowset.h"

namespace kor {

namespace paf {
// Named queries and commands of the module, defined with their SQL in pafecf/report_queries.cpp.
extern const Query sql_adqParaVend, sql_adqRedzPendente, sql_adqQtdeArquivos, sql_adqMenorArqRedz,
    sql_adqQtdeEstoq, sql_adqEstqPendente, sql_acmUpdReducaoZ, sql_acmUpdXmlEstoque;
// pafecf/reducao_z_queries.cpp
extern const Query sql_adqArqEmpresa, sql_adqReducaoZ, sql_adqTotalizadorParcial, sql_adqProdutoServico,
    sql_adqTotalizadorRedz;
// pafecf/estoque_queries.cpp
extern const Query sql_adqInfoEstoque, sql_adqDetalheEstoque, sql_adqImpostoSTEstoque, sql_adqImpostoFoEstoque,
    sql_adqVerifXmlEstoq, sql_acmInsXmlEstoque;
}  // namespace paf

class TrdmXmlPafEcf {
 public:
  TrdmXmlPafEcf();
  TrdmXmlPafEcf(const TrdmXmlPafEcf&) = delete;
  TrdmXmlPafEcf& operator=(const TrdmXmlPafEcf&) = delete;

  Connection adcXmlPafEcf;
  HttpSession http_gateway;  // the gateway's connection, kept between requests

  // ---- Database components ----
  DataSet adqParaVend{adcXmlPafEcf, paf::sql_adqParaVend};
  DataSet adqRedzPendente{adcXmlPafEcf, paf::sql_adqRedzPendente};
  DataSet adqQtdeArquivos{adcXmlPafEcf, paf::sql_adqQtdeArquivos};
  DataSet adqMenorArqRedz{adcXmlPafEcf, paf::sql_adqMenorArqRedz};
  DataSet adqQtdeEstoq{adcXmlPafEcf, paf::sql_adqQtdeEstoq};
  DataSet adqEstqPendente{adcXmlPafEcf, paf::sql_adqEstqPendente};
  // REDUCAOZ by its key: status, receipt and observation of the transmission.
  Command acmUpdReducaoZ{adcXmlPafEcf, paf::sql_acmUpdReducaoZ};
  // XMLESTOQUE by branch and month: status, receipt and observation.
  Command acmUpdXmlEstoque{adcXmlPafEcf, paf::sql_acmUpdXmlEstoque};

  DataSet adqArqEmpresa{adcXmlPafEcf, paf::sql_adqArqEmpresa};
  DataSet adqReducaoZ{adcXmlPafEcf, paf::sql_adqReducaoZ};
  DataSet adqTotalizadorParcial{adcXmlPafEcf, paf::sql_adqTotalizadorParcial};
  DataSet adqProdutoServico{adcXmlPafEcf, paf::sql_adqProdutoServico};
  DataSet adqTotalizadorRedz{adcXmlPafEcf, paf::sql_adqTotalizadorRedz};

  DataSet adqInfoEstoque{adcXmlPafEcf, paf::sql_adqInfoEstoque};
  DataSet adqDetalheEstoque{adcXmlPafEcf, paf::sql_adqDetalheEstoque};
  DataSet adqImpostoSTEstoque{adcXmlPafEcf, paf::sql_adqImpostoSTEstoque};
  DataSet adqImpostoFoEstoque{adcXmlPafEcf, paf::sql_adqImpostoFoEstoque};
  DataSet adqVerifXmlEstoq{adcXmlPafEcf, paf::sql_adqVerifXmlEstoq};
  Command acmInsXmlEstoque{adcXmlPafEcf, paf::sql_acmInsXmlEstoque};

  // Client data sets: what the last get... loaded.
  Rowset cdsParaVend;      // NRCERTDIGNFCE, CDURLWSNFC, WSXMLFISCO of the branch
  Rowset cdsRedzPendente;  // the register's Reduction Z rows not yet accepted
  Rowset cdsEmpresa, cdsReducaoZ, cdsTotalizadorParcial, cdsProdutoServico;
  Rowset cdsInfoEstoque, cdsDetalheEstoque, cdsImpostoSTEstoque, cdsImpostoFoEstoque;

  // ---- Branch parameters and pending reports (pafecf/report_queries.cpp) ----
  // Each reloads its query; raises database errors.
  Rowset getParaVend(const std::string& CDFILIAL);
  Rowset getEnvioPendenteRedz(const std::string& CDFILIAL, const std::string& CDCAIXA);
  int getQtdArquivosRedz(const std::string& CDFILIAL, const std::string& CDCAIXA);
  // Days from the oldest pending DTREDUCAOZ to the database's current date; 0 when none.
  int getMenorArquivoXml(const std::string& CDFILIAL, const std::string& CDCAIXA);
  int getQtdArquivosEstq(const std::string& CDFILIAL);
  Rowset getEnvioPendenteEstq(const std::string& CDFILIAL);
  // A column of the loaded cdsParaVend; "" when none is loaded.
  std::string paraVend(const char* column) const;

  // ---- Transmission (pafecf/fisco_service.cpp) ----
  // One gateway request; true when the HTTP exchange completed (the answer in `resposta`),
  // false when it failed (the error is swallowed). Writes no log.
  bool conectaFiscoService(const std::string& funcao, const std::string& xml, const std::string& certificado,
                           const std::string& sgEstado, const std::string& ibgeEstado,
                           const std::string& ambiente, const std::string& tipoEmissao,
                           const std::string& linkUri, const std::string& tag, const std::string& url,
                           std::string& resposta);
  // The gateway's signature of the element Mensagem: true with the signed text in `assinado`.
  bool assinarMensagem(const std::string& xml, std::string& assinado);
  // A report's text signed (unsigned when the gateway cannot sign) and transmitted: `texto`
  // becomes what was sent, and the outcome to store is set (an empty receipt and "N" when the
  // transmission failed). Throws when the signed text does not load as a `raiz` document.
  void assinarETransmitir(std::string& texto, const char* raiz, const std::string& tipo, std::string& recibo,
                          std::string& status, std::string& observacao);
  // Transmits a report (tipo "reducaoz" or "estoque"). True with empty outputs when the
  // gateway was not reached; false when its answer is not the authority's Resposta.
  bool enviarXmlFisco(const std::string& xml, const std::string& certificado, const std::string& url,
                      const std::string& tipo, const std::string& link, std::string& recibo,
                      std::string& status, std::string& observacao);

  // ---- Reduction Z queries (pafecf/reducao_z_queries.cpp) ----
  Rowset getEmpresa(const std::string& CDFILIAL);
  Rowset getReducaoZ(const std::string& CDFILIAL, const std::string& CDCAIXA, const DateTime& DTREDUCAOZ);
  Rowset getTotalizadorParcial(const std::string& CDFILIAL, const std::string& CDCAIXA, const DateTime& DTENTRVENDA,
                               const std::string& NRSERIEIMPVND);
  Rowset getProdutoServico(const std::string& CDFILIAL, const std::string& CDCAIXA, const std::string& NRSERIEIMPVND,
                           const DateTime& DTENTRVENDA, const std::string& CDIMPOSTO, double VRPEALPRODIT);
  // The serial's Reduction Z rows of the day with their non-fiscal totals (VALOR).
  Rowset getTotalizadorNFiscal(const std::string& NRSERIEREDZ, const DateTime& data);

  // ---- Reduction Z (pafecf/reducao_z.cpp) ----
  // Builds, signs, transmits, stores and files the register's Reduction Z of the day. Shows
  // any error in the plain dialog and returns false.
  bool gerarXmlReducao(const std::string& CDFILIAL, const std::string& CDCAIXA, const DateTime& DTREDUCAOZ);

  // ---- Stock report (pafecf/estoque_queries.cpp, pafecf/estoque.cpp) ----
  // The branch's products (only that branch's stock positions).
  Rowset getInfoEstoque(const std::string& CDFILIAL);
  // A product's acquisitions by unit value, and its ST ("99") and supplier ("00") taxes, in a period.
  Rowset getDetalheEstoque(const std::string& CDFILIAL, const std::string& CDPRODUTO, const DateTime& inicio,
                           const DateTime& fim);
  Rowset getImpostoSTEstoque(const std::string& CDFILIAL, const std::string& CDPRODUTO, const DateTime& inicio,
                             const DateTime& fim);
  Rowset getImpostoFoEstoque(const std::string& CDFILIAL, const std::string& CDPRODUTO, const DateTime& inicio,
                             const DateTime& fim);
  // Builds, signs, transmits, stores and files the branch's stock report of the month of
  // `data`, registering the month with "N" at its first build. Shows any error in the plain
  // dialog and returns false.
  bool gerarXmlEstoque(const std::string& CDFILIAL, const DateTime& data);

  // ---- Pending-report check (pafecf/pending_check.cpp) ----
  // Retries the register's pending Reduction Z reports (tipo "reducaoz") and warns by their
  // number and age, passing `chamador` with each warning; `quantidade` becomes the count of
  // pending reports (20 when the oldest is over 20 days old) and stays untouched when none
  // was pending. Errors of the functions it calls that they do not catch propagate.
  void VerificaEnvio(const std::string& chamador, const std::string& CDFILIAL, const std::string& CDCAIXA,
                     const std::string& tipo, int& quantidade);

  // ---- Receipts (pafecf/receipts.cpp) ----
  // Query the authority for a transmitted report by its receipt and store the outcome in its
  // row. Both return false in every case; the outcome is in the row. They read the loaded
  // cdsParaVend. A load failure returns without any update; other errors propagate.
  bool consultaXmlReducao(const std::string& CDFILIAL, const std::string& CDCAIXA, const std::string& recibo,
                          const std::string& status, const std::string& NRSERIEREDZ, const DateTime& DTREDUCAOZ);
  bool consultaXmlEstoque(const std::string& CDFILIAL, const std::string& codigo, const std::string& recibo,
                          const std::string& status, const DateTime& DTINIPERIODO);
  // Accepts a stock receipt without asking the authority: writes the receipt file and marks
  // the month "S".
  bool VerificaRecibo(const std::string& CDFILIAL, const std::string& codigo, const std::string& recibo,
                      const DateTime& DTINIPERIODO);

 private:
  void adcXmlPafEcfBeforeConnect(Connection& c);
  void adcXmlPafEcfAfterConnect(Connection& c);
};

}  // namespace kor
