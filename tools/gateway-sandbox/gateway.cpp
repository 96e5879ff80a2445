/*
 * Serves the non-DTE gateway functions from a decoded form. handle checks the certificate id
 * against the configured set, then routes P_FUNCAO to the signer, the status answer, or the
 * authority and reports handlers when present. Every failure, thrown ones included, comes back as
 * an erro document with kErroCStat and the reason escaped.
 */
#include "gateway.h"

#include <exception>

namespace kor::sandbox {
namespace {

std::string field(const std::map<std::string, std::string> &form, const char *name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

// The outcome line carries the reason after "erro: ".
Answer error(const std::string &motivo) { return {error_document(motivo), "erro: " + motivo}; }

bool digits(const std::string &s, size_t n) {
  return s.size() == n && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string xml_escape(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  // Escapes the four characters that can end element text or a double-quoted attribute early. The
  // apostrophe is kept as is, so results belong in text or double-quoted attributes only.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string error_document(const std::string &motivo) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><erro><cStat>" + std::string(kErroCStat) +
         "</cStat><xMotivo>" + xml_escape(motivo) + "</xMotivo></erro>";
}

Answer Gateway::handle(const std::map<std::string, std::string> &form) {
  const std::string funcao = field(form, "P_FUNCAO");
  try {
    // A real gateway signs and reaches the authority only with a certificate it holds.
    if (const std::string id = field(form, "P_CERTIFICADO");
        !certificates_.empty() && !certificates_.count(id))
      return error("Certificado digital '" + id + "' nao encontrado no gateway");
    if (funcao == "assinaStrCert") return assinaStrCert(form);
    if (funcao == "statusServicoNFCe") return statusServicoNFCe(form);
    // Both handlers are optional; without them these functions fall through to "nao disponivel".
    if (authority_ && funcao == "transmiteNFCe") return authority_->transmiteNFCe(form);
    if (authority_ && funcao == "cancelaTransmissaoNFCe")
      return authority_->cancelaTransmissaoNFCe(form);
    if (reports_ && funcao == "transmiteFisco") return reports_->transmiteFisco(form);
    if (reports_ && funcao == "consultaXmlFisco") return reports_->consultaXmlFisco(form);
    // An absent P_FUNCAO reads as empty and matches no function above.
    if (funcao.empty()) return error("P_FUNCAO ausente");
    return error("Funcao " + funcao + " nao disponivel no sandbox");
  } catch (const SignError &e) {
    return error(e.what());
  } catch (const std::exception &e) {
    return error(std::string("Falha interna do sandbox: ") + e.what());
  }
}

Answer Gateway::assinaStrCert(const std::map<std::string, std::string> &form) {
  const std::string tag = field(form, "P_TAG");
  // The QR code's fields are also signed as text: the link carries that signature.
  Signed s = signer_.sign(field(form, "P_XML"), tag, tag == "qrcode");
  return {std::move(s.document), "signed " + tag + " URI=\"" + s.reference + "\""};
}

Answer Gateway::statusServicoNFCe(const std::map<std::string, std::string> &form) {
  const std::string tpAmb = field(form, "P_AMBIENTE");
  const std::string cUF = field(form, "P_IBGEESTADO");
  if (tpAmb != "1" && tpAmb != "2") return error("P_AMBIENTE invalido: '" + tpAmb + "' (1 ou 2)");
  // Exactly two ASCII digits, as in "35"; the value is not checked against any list of states.
  if (!digits(cUF, 2)) return error("P_IBGEESTADO invalido: '" + cUF + "' (dois digitos)");
  // The same reception time goes into the document and the outcome line.
  const std::string dhRecbto = clock_.now();
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<retConsStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
      "<tpAmb>" + tpAmb + "</tpAmb>"
      "<verAplic>" + std::string(kVerAplic) + "</verAplic>"
      "<cStat>107</cStat>"
      "<xMotivo>Servico em Operacao</xMotivo>"
      "<cUF>" + cUF + "</cUF>"
      "<dhRecbto>" + dhRecbto + "</dhRecbto>"
      "<tMed>1</tMed>"
      "</retConsStatServ>";
  return {std::move(body), "status 107 dhRecbto=" + dhRecbto};
}

}  // namespace kor::sandbox
