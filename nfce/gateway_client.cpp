// The one client of the signing and transmission gateway ("NFCeService") for the NFC-e
// operations, and the improper-consumption guard that can stop every request.
#include <curl/curl.h>

#include <memory>
#include <stdexcept>

#include "hostlib/http.h"
#include "hostlib/messages.h"
#include "hostlib/text.h"
#include "hostlib/xml_check.h"
#include "package/funcoes_nfce.h"
#include "package/log.h"

namespace kor {

// Sales flagged for improper consumption in the last two hours, on any branch. The limit is
// taken from the database's clock and written as a range on DTEMISSAONFCE, so the index
// IX_VENDA_CONSUIND (IDCONSUINDEVIDO, DTEMISSAONFCE) serves it however large VENDA grows.
const Query sql_adqVerConsuIndevido{
    "adqVerConsuIndevido",
    {.mssql = "SELECT CDFILIAL FROM VENDA "
              "WHERE IDCONSUINDEVIDO = 'S' AND DTEMISSAONFCE > DATEADD(HOUR, -2, GETDATE())",
     .oracle = "SELECT CDFILIAL FROM VENDA "
               "WHERE IDCONSUINDEVIDO = 'S' AND DTEMISSAONFCE > SYSDATE - 2/24",
     // Stored as local "yyyy-mm-dd hh:mm:ss" text, which compares in time order.
     .sqlite = "SELECT CDFILIAL FROM VENDA "
               "WHERE IDCONSUINDEVIDO = 'S' AND DTEMISSAONFCE > datetime('now', 'localtime', '-2 hours')",
     .postgresql = "SELECT CDFILIAL FROM VENDA "
                   "WHERE IDCONSUINDEVIDO = 'S' AND DTEMISSAONFCE > LOCALTIMESTAMP - INTERVAL '2 hours'"}};

namespace {

// The form encoder: unsafe characters of a value become %XX; the caller writes "=" and "&".
std::string form_encode(const std::string& value) {
  if (value.empty()) return value;
  // The handle is not used by libcurl 7.82 and later.
  std::unique_ptr<char, decltype(&curl_free)> out(
      curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), curl_free);
  if (!out) throw std::runtime_error("cannot encode a request piece");
  return out.get();
}

// The document as the log shows it: a version-100 QR link travels with "|" for "&".
std::string documento_para_log(const std::string& xml, const std::string& versaoQr) {
  if (versaoQr != "100") return xml;
  std::string out = xml;
  for (char& c : out)
    if (c == '|') c = '&';
  return out;
}

}  // namespace

std::string TrdmFuncoesNFCe::URLEncodeUnsafeChars(const std::string& text) {
  // "+" would decode as a space, "%" would start an escape and "&" would end the piece.
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '+': out += "%2B"; break;
      case '%': out += "%25"; break;
      case '&': out += "%26"; break;
      default: out += c;
    }
  }
  return out;
}

bool TrdmFuncoesNFCe::conectaNFCeService(
    const std::string& funcao, const std::string& xml, const std::string& certificado,
    const std::string& sgEstado, const std::string& ibgeEstado, const std::string& ambiente,
    const std::string& versaoXml, const std::string& versaoQr, const std::string& tipoEmissao,
    const std::string& linkUri, const std::string& tag, const std::string& url, const std::string& timeout,
    const std::string& emiteOffline, const std::string& exibeErro, std::string& resposta) {
  const std::string documento = RemoveAcentos(xml);
  const std::string documentoLog = documento_para_log(documento, versaoQr);

  if (EmptyString(url) || FConsumoIndevido || FFalhaServico || emiteOffline == "S") {
    resposta.clear();
    NFCeDebug("INICIO       =");
    NFCeDebug("P_FUNCAO     =" + funcao);
    NFCeDebug("P_XML=" + documentoLog);
    NFCeDebug("NFCeService  =" + url);
    NFCeDebug(std::string("CONSUMO INDEVIDO  =") + (FConsumoIndevido ? "SIM" : "NAO"));
    NFCeDebug(kNFCeDebugLinhaFim);
    NFCeDebug("");
    return false;
  }

  try {
    resposta.clear();
    std::string body;
    body.reserve(documento.size() + 512);
    body += "P_FUNCAO=" + form_encode(funcao) + "&";
    body += "P_XML=" + URLEncodeUnsafeChars(documento) + "&";
    body += "P_CERTIFICADO=" + form_encode(certificado) + "&";
    body += "P_SGESTADO=" + form_encode(sgEstado) + "&";
    body += "P_IBGEESTADO=" + form_encode(ibgeEstado) + "&";
    body += "P_AMBIENTE=" + form_encode(ambiente) + "&";
    body += "P_VERSAOXML=" + form_encode(versaoXml) + "&";
    body += "P_VERSAOQR=" + form_encode(versaoQr) + "&";
    body += "P_TIPOEMISSAO=" + form_encode(tipoEmissao) + "&";
    body += "P_LINKURI=" + form_encode(linkUri) + "&";
    body += "P_TAG=" + form_encode(tag);

    NFCeDebug("INICIO       =");
    NFCeDebug("TIMEOUT      =" + timeout);
    resposta = ConectaIdHttp(http_gateway, url, timeout, body);

    NFCeDebug("P_FUNCAO     =" + funcao);
    NFCeDebug("P_XML=" + documentoLog);
    NFCeDebug("P_CERTIFICADO=" + certificado);
    NFCeDebug("P_SGESTADO   =" + sgEstado);
    NFCeDebug("P_IBGEESTADO =" + ibgeEstado);
    NFCeDebug("P_AMBIENTE   =" + ambiente);
    NFCeDebug("P_VERSAOXML  =" + versaoXml);
    NFCeDebug("P_VERSAOQR   =" + versaoQr);
    NFCeDebug("P_TIPOEMISSAO=" + tipoEmissao);
    NFCeDebug("P_LINKURI    =" + linkUri);
    NFCeDebug("P_TAG        =" + tag);
    NFCeDebug("NFCeService  =" + url);
    NFCeDebug("Response     =" + NFCeDebugResposta(resposta));
    NFCeDebug(kNFCeDebugLinhaFim);
    NFCeDebug("");

    if (funcao == "assinaStrCert") {
      static const std::string kDigest = "<DigestValue>";
      const auto p = resposta.find(kDigest);
      FDigestValue = p == std::string::npos ? std::string() : resposta.substr(p + kDigest.size(), 28);
    }

    parse_well_formed(resposta);
    return true;
  } catch (const std::exception& e) {
    FFalhaServico = true;
    if (exibeErro == "S") Mensagem("Exception conectaNFCeService: " + std::string(e.what()), "", "N", "N", mtErro, "", "");
    return false;
  }
}

void TrdmFuncoesNFCe::verConsumoIndevido() {
  try {
    adqVerConsuIndevido.Close();
    adqVerConsuIndevido.Open();
    FConsumoIndevido = !adqVerConsuIndevido.rows().empty();
  } catch (const std::exception&) {
    // The flag keeps what the last successful check found.
  }
}

}  // namespace kor
