// TrdmFuncoesNFCe: the service module of NFC-e, DTE and rDE. It owns one database connection,
// its named queries and commands (each keeping its last result) and the state that the steps
// of one entry-point call share. Its methods live in the files of their subsystems.
#pragma once

#include <string>

#include "hostlib/database.h"

namespace kor {

class TrdmFuncoesNFCe {
 public:
  TrdmFuncoesNFCe();   // runs DataModuleCreate
  ~TrdmFuncoesNFCe();  // runs DataModuleDestroy
  TrdmFuncoesNFCe(const TrdmFuncoesNFCe&) = delete;
  TrdmFuncoesNFCe& operator=(const TrdmFuncoesNFCe&) = delete;

  // ---- Database components ----
  Connection adcFuncoesNFCe;
  DataSet adqNumeroSerieNFCe;
  DataSet adqIdImpVenda;

  // ---- State shared by the steps of one call ----
  std::string FXmlNFCe;      // the document; after authorisation the distribution document
  std::string FDigestValue;  // DigestValue of the last signature the gateway returned
  std::string FRetornoNFCe;  // protocol number, or "CONTIGENCIA"
  std::string FChaveNFCe;    // access key of the sale in work
  std::string FLinkQRCode;
  std::string FDocConsumidor;  // consumer's CPF or CNPJ
  std::string FFilial, FCaixa;
  std::string FIdLote;
  double FVlrNF = 0, FVlrICMS = 0;
  bool FConsumoIndevido = false;  // no gateway requests while set
  bool FFalhaServico = false;     // a gateway request failed in this call

  // ---- Sale numbering (nfce/sale_numbering.cpp) ----
  // The register's series; REQUIRES nothing; raises database errors.
  std::string getNumeroSerieNFCe(const std::string& CDFILIAL, const std::string& CDCAIXA);
  // VENDA.IDIMPVENDA of the sale ("" when null or no row); raises database errors.
  std::string getIdImpVenda(const std::string& CDFILIAL, const std::string& CDCAIXA,
                            const std::string& NRSEQVENDA);

 private:
  void DataModuleCreate();
  void DataModuleDestroy();
  void adcFuncoesNFCeBeforeConnect(Connection& c);
  void adcFuncoesNFCeAfterConnect(Connection& c);
};

}  // namespace kor
