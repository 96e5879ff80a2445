// gerarLinkQRCodeNFCe: the link the consumer's QR code opens, in the three versions of the
// national standard, and the infNFeSupl group that carries it in the document.
#include "nfce/qrcode.h"

#include <chrono>
#include <pugixml.hpp>
#include <stdexcept>
#include <string_view>

#include "hostlib/datetime.h"
#include "hostlib/digest.h"
#include "hostlib/rounding.h"
#include "hostlib/text.h"
#include "hostlib/xml_writer.h"
#include "package/funcoes_nfce.h"
#include "package/log.h"

namespace kor {

namespace {

// The "###0.00" form with a point: two decimals, no grouping.
std::string money(double v) { return TrocaVirgPPto(FormatDecimal(v, 2)); }

// The emission's day of the month, two digits, after taking off the hours and minutes that
// characters 2-6 of the offset write ("-03:00": three hours earlier).
std::string dia_emissao(const DateTime& emissao, const std::string& fusoUtc) {
  // Characters 1 to 5, after the sign, must read "hh:mm", and the sign itself is not read. For day
  // 5 at 00:30 with "-03:00", minutos is 180, the instant falls at 21:30 on day 4, and the result
  // is "04".
  const std::string hhmm = utf8_substr(fusoUtc, 1, 5);
  const auto digit = [&](size_t i) {
    const char c = hhmm[i];
    if (c < '0' || c > '9') throw std::invalid_argument("'" + fusoUtc + "' is not a UTC offset");
    return c - '0';
  };
  if (hhmm.size() != 5 || hhmm[2] != ':') throw std::invalid_argument("'" + fusoUtc + "' is not a UTC offset");
  const int minutos = (digit(0) * 10 + digit(1)) * 60 + digit(3) * 10 + digit(4);

  using namespace std::chrono;
  // The date goes through std::chrono, so a shift past midnight also crosses month and year ends
  // correctly before floor<days> reads the day back.
  const sys_days dia = year_month_day{year{emissao.year}, month{static_cast<unsigned>(emissao.month)},
                                      day{static_cast<unsigned>(emissao.day)}};
  const sys_seconds instante = dia + hours{emissao.hour} + std::chrono::minutes{emissao.minute - minutos} +
                               seconds{emissao.second};
  const unsigned d = static_cast<unsigned>(year_month_day{floor<days>(instante)}.day());
  return {static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
}

// The log shows what was hashed with the CSC masked: the CSC is the outlet's secret.
std::string sem_csc(const std::string& campos) { return campos + "********"; }

// Wraps text in a CDATA section, cutting each "]]>" after its "]]". For example, "a]]>b" becomes
// "<![CDATA[a]]]]><![CDATA[>b]]>", whose two sections hold "a]]" and ">b".
std::string cdata(const std::string& text) {
  // "]]>" would end the section early: it is split across two sections.
  std::string out = "<![CDATA[";
  size_t from = 0;
  for (size_t at; (at = text.find("]]>", from)) != std::string::npos; from = at + 2)
    out.append(text, from, at + 2 - from).append("]]><![CDATA[");
  out.append(text, from).append("]]>");
  return out;
}

std::string element(std::string_view name, const std::string& text) {
  XmlWriter w(text.size() + 2 * name.size() + 8);
  w.element(name, text);
  return w.take();
}

}  // namespace

// Searches the whole tree for an element with the local name Object, under any prefix, that
// carries that Id. Without one, the root's cStat and xMotivo become the exception text, or the
// missing Id does when xMotivo is empty.
std::string assinatura_qrcode(const std::string& resposta) {
  pugi::xml_document doc;
  if (!doc.load_buffer(resposta.data(), resposta.size()))
    throw QRCodeSemAssinatura("the gateway's answer to the QR code signature is not XML");
  const pugi::xml_node object = doc.find_node([](pugi::xml_node n) {
    const std::string_view name = n.name();
    const size_t colon = name.find(':');
    return (colon == std::string_view::npos ? name : name.substr(colon + 1)) == "Object" &&
           std::string_view(n.attribute("Id").value()) == kQRCodeAssinaturaId;
  });
  if (!object) {
    const pugi::xml_node root = doc.document_element();
    const std::string motivo = root.child_value("xMotivo");
    throw QRCodeSemAssinatura(
        "the gateway did not sign the QR code" +
        (motivo.empty() ? std::string(" (no ") + kQRCodeAssinaturaId + " in its answer)"
                        : ": " + std::string(root.child_value("cStat")) + " - " + motivo));
  }
  // Whitespace around the Base64 text is dropped before the check, and the value returned is this
  // stripped text, not the decoded bytes.
  std::string assinatura = object.child_value();
  std::erase_if(assinatura, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
  try {
    // An empty text, an empty decoding and a decoding failure reported as std::invalid_argument
    // all become QRCodeSemAssinatura.
    if (assinatura.empty() || decodeBase64(assinatura).empty()) throw std::invalid_argument("empty");
  } catch (const std::invalid_argument&) {
    throw QRCodeSemAssinatura("the gateway's QR code signature is not Base64");
  }
  return assinatura;
}

std::string build_infNFeSupl(const std::string& link, const std::string& versaoQr, bool online,
                             const std::string& urlChave, const std::string& versaoXml) {
  std::string out = "<infNFeSupl>";
  if (!online) {
    out += "<qrCode>" + cdata(link) + "</qrCode>";
  } else if (versaoQr == "2") {
    out += "<qrCode>" + cdata(link) + "</qrCode>";
  } else if (versaoQr == "100") {
    // The gateway's form body cannot carry a raw "&".
    std::string pipes = link;
    for (char& c : pipes)
      if (c == '&') c = '|';
    out += "<qrCode>" + cdata(pipes) + "</qrCode>";
  } else if (versaoQr == "3") {
    out += element("qrCode", link);
  }
  if (versaoXml != "3.10") out += element("urlChave", urlChave);
  out += "</infNFeSupl>";
  return out;
}

std::string insert_infNFeSupl(std::string xml, const std::string& infNFeSupl) {
  static constexpr std::string_view kFim = "</infNFe>";
  const size_t at = xml.find(kFim);
  if (at == std::string::npos) throw std::runtime_error("the document has no </infNFe> to place infNFeSupl after");
  xml.insert(at + kFim.size(), infNFeSupl);
  return xml;
}

// Builds the link for versions "100", "2" and "3", and any other version yields an empty string.
// The CSC enters only the SHA-1 input and never appears in the link itself.
std::string TrdmFuncoesNFCe::gerarLinkQRCodeNFCe(bool online, const std::string& urlBase, const std::string& chave,
                                                 const std::string& versaoQr, const std::string& tpAmb,
                                                 const std::string& docDestinatario, const std::string& dataEmissao,
                                                 const std::string& fusoUtc, const std::string& digestValue,
                                                 const std::string& idToken, const std::string& csc, double vNF,
                                                 double vICMS) {
  if (versaoQr == "100") {
    const DateTime emissao = DateTime::from_text(dataEmissao);
    // Version 100 is a query string. cDest is added only when a recipient document is given, and
    // dhEmi is the hex of the local time text followed by the offset.
    std::string parametros = "chNFe=" + chave + "&nVersao=" + versaoQr + "&tpAmb=" + tpAmb;
    if (!EmptyString(docDestinatario)) parametros += "&cDest=" + docDestinatario;
    parametros += "&dhEmi=" + StrToHex(emissao.format("yyyy-mm-ddThh:nn:ss") + fusoUtc);
    parametros += "&vNF=" + money(vNF) + "&vICMS=" + money(vICMS);
    parametros += "&digVal=" + StrToHex(digestValue) + "&cIdToken=" + idToken;
    NFCeDebug("stConcatQR   =" + sem_csc(parametros));
    // The hash covers the parameters followed by the CSC and is appended as the last parameter.
    return urlBase + parametros + "&cHashQRCode=" + SHA1(parametros + csc);
  }

  if (versaoQr == "2") {
    // Leading zeros of the token are removed in this version only.
    const std::string token = RemoveZerosEsqStr(idToken);
    std::string campos = chave + "|" + versaoQr + "|" + tpAmb + "|";
    // Online, the fields are key, version, environment and token. In contingency, the emission
    // day, total and hex digest come before the token, all joined by "|".
    if (!online) {
      const DateTime emissao = DateTime::from_text(dataEmissao);
      campos += dia_emissao(emissao, fusoUtc) + "|" + money(vNF) + "|" + StrToHex(digestValue) + "|";
    }
    campos += token;
    NFCeDebug("stConcatQR   =" + sem_csc(campos));
    // The SHA-1 of the fields plus the CSC follows the fields after one more "|".
    return urlBase + "p=" + campos + "|" + SHA1(campos + csc);
  }

  if (versaoQr == "3") {
    // An online version 3 link carries only key, version and environment, with no hash or
    // signature.
    if (online) return urlBase + "p=" + chave + "|" + versaoQr + "|" + tpAmb;

    const DateTime emissao = DateTime::from_text(dataEmissao);
    const size_t tamanho = utf8_length(docDestinatario);
    // An 11-character document is typed "2" and a 14-character one "1". Any other length, empty
    // included, leaves the type empty, while the document itself still follows.
    const char* tipoDest = tamanho == 11 ? "2" : tamanho == 14 ? "1" : "";
    const std::string campos = chave + "|" + versaoQr + "|" + tpAmb + "|" + dia_emissao(emissao, fusoUtc) + "|" +
                               money(vNF) + "|" + tipoDest + "|" + docDestinatario;
    NFCeDebug("stConcatQR   =" + campos);

    // The gateway signs the fields with the issuer's certificate (kQRCodeAssinaturaId).
    std::string resposta;
    // The fields travel as the text of a qrcode element. A failed call raises here, and a missing
    // or malformed signature raises inside assinatura_qrcode.
    const bool ok = conectaNFCeService("assinaStrCert", element("qrcode", campos), FCertificadoNFCe, "", "", "", "",
                                       "", "", "", "qrcode", FUrlServicoNFCe, FTimeoutNFCe, "N", "", resposta);
    if (!ok) throw QRCodeSemAssinatura("the gateway did not sign the QR code (no answer)");
    const std::string assinatura = assinatura_qrcode(resposta);
    NFCeDebug("stConcatQR2   =" + campos);
    return urlBase + "p=" + campos + "|" + assinatura;
  }

  return {};
}

}  // namespace kor
