// The private fields of TrdmFuncoesNFCe that the steps of one entry-point call share. The
// module and each of its parts see the same instance.
#pragma once

#include <string>

namespace kor {

struct FuncoesNFCeState {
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
  // NRCERTDIGNFCE, CDURLWSNFC and NRTIMEOUTNFCE of the last document build, kept after
  // adqVendaNFCe is closed: the version-3 contingency QR link is signed after the build.
  std::string FCertificadoNFCe, FUrlServicoNFCe, FTimeoutNFCe;
};

}  // namespace kor
