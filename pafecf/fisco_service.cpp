// The module's gateway request, the signing of a report's Mensagem and its transmission.
#include "pafecf/fisco_service.h"

#include <sstream>
#include <stdexcept>

#include "hostlib/http.h"
#include "hostlib/text.h"
#include "hostlib/xml_check.h"
#include "package/xml_paf_ecf.h"

namespace kor {

bool carregar_documento(pugi::xml_document& doc, const std::string& text, const char* root) {
  // A conforming parser judges what comes from outside; pugixml then serves as the DOM.
  try {
    parse_well_formed(text);
  } catch (const XmlNotWellFormed&) {
    return false;
  }
  const unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata;
  if (!doc.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8)) return false;
  return doc.document_element() && (!root || std::string(doc.document_element().name()) == root);
}

std::string texto_utf8(pugi::xml_document& doc) {
  pugi::xml_node decl = doc.first_child();
  if (decl.type() != pugi::node_declaration) decl = doc.prepend_child(pugi::node_declaration);
  decl.remove_attributes();
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

bool TrdmXmlPafEcf::conectaFiscoService(const std::string& funcao, const std::string& xml,
                                        const std::string& certificado, const std::string& sgEstado,
                                        const std::string& ibgeEstado, const std::string& ambiente,
                                        const std::string& tipoEmissao, const std::string& linkUri,
                                        const std::string& tag, const std::string& url, std::string& resposta) {
  try {
    resposta.clear();
    // Each value is encoded on its own, so "=", "&" and "+" inside a document (entities,
    // Base64 of a signature) reach the gateway intact; the literals and separators stay raw.
    const std::string pares[][2] = {
        {"P_FUNCAO=", funcao},         {"P_XML=", RemoveAcentos(xml)}, {"P_CERTIFICADO=", certificado},
        {"P_SGESTADO=", sgEstado},     {"P_IBGEESTADO=", ibgeEstado},  {"P_AMBIENTE=", ambiente},
        {"P_TIPOEMISSAO=", tipoEmissao}, {"P_LINKURI=", linkUri},      {"P_TAG=", tag}};
    std::string body;
    for (const auto& [literal, valor] : pares) {
      if (!body.empty()) body += '&';
      body += literal + URLEncode(valor);
    }
    resposta = ConectaIdHttp(http_gateway, url, "60", body);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TrdmXmlPafEcf::assinarMensagem(const std::string& xml, std::string& assinado) {
  return conectaFiscoService("assinaStrCert", xml, paraVend("NRCERTDIGNFCE"), "", "", "", "", "", "Mensagem",
                             paraVend("CDURLWSNFC"), assinado);
}

bool TrdmXmlPafEcf::enviarXmlFisco(const std::string& xml, const std::string& certificado, const std::string& url,
                                   const std::string& tipo, const std::string& link, std::string& recibo,
                                   std::string& status, std::string& observacao) {
  recibo.clear();
  std::string resposta;
  if (!conectaFiscoService("transmiteFisco", xml, certificado, "", "", "", "", link, "", url, resposta)) {
    status.clear();
    observacao.clear();
    return true;
  }
  pugi::xml_document doc;
  if (!carregar_documento(doc, resposta)) {
    observacao = "the transmission answer is not well-formed XML";
    return false;
  }
  if (tipo != "reducaoz" && tipo != "estoque") return true;
  const pugi::xml_node r = doc.child("Resposta");
  const pugi::xml_node codigo = r.child("SituacaoProcessamentoCodigo");
  // Without the code nothing says what the authority did: the report is sent again.
  if (!codigo) {
    observacao = "the transmission answer has no Resposta/SituacaoProcessamentoCodigo";
    return false;
  }
  const std::string recebido = r.child_value("Recibo");
  if (std::string(codigo.child_value()) == "0") {
    // Accepted without a receipt could never be queried: send it again instead.
    if (recebido.empty()) {
      observacao = "the transmission answer accepts the report without a Recibo";
      return false;
    }
    recibo = recebido;
    status = "E";
    observacao.clear();
  } else {
    recibo = recebido;
    status = "N";
    observacao = r.child_value("Mensagem");
  }
  return true;
}

void TrdmXmlPafEcf::assinarETransmitir(std::string& texto, const char* raiz, const std::string& tipo,
                                       std::string& recibo, std::string& status, std::string& observacao) {
  // Never something else (the gateway's error document) in the report's place.
  std::string assinado;
  if (assinarMensagem(texto, assinado)) {
    pugi::xml_document doc;
    if (!carregar_documento(doc, assinado, raiz))
      throw std::runtime_error(std::string("O XML assinado (") + raiz + ") não pôde ser carregado.");
    texto = texto_utf8(doc);
  }
  if (!enviarXmlFisco(texto, paraVend("NRCERTDIGNFCE"), paraVend("CDURLWSNFC"), tipo, paraVend("WSXMLFISCO"), recibo,
                      status, observacao)) {
    recibo.clear();
    status = "N";
  }
}

}  // namespace kor
