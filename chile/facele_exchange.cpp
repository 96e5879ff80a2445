// The Facele exchange: generaDTE (issue the DTE, get its folio) and obtieneDTE (fetch its
// PDF) as SOAP requests through the gateway.
#include <pugixml.hpp>

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "chile/chile_part.h"
#include "chile/dte_pdf.h"
#include "hostlib/messages.h"
#include "hostlib/text.h"
#include "hostlib/xml_writer.h"
#include "package/log.h"

namespace kor {

namespace {

constexpr const char* kSoapEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
// The provider's service namespace when the branch names none (PARAVEND.DSNSWSFACELE).
constexpr const char* kNamespaceFacele = "urn:facele:dte";

// The envelope with the operation element open; the caller writes the children.
void abrir_envelope(XmlWriter& w, const std::string& ns, std::string_view operacao) {
  w.declaration("UTF-8");
  w.open("soapenv:Envelope");
  w.attribute("xmlns:soapenv", kSoapEnvelope);
  w.attribute("xmlns:doc", ns);
  w.open("soapenv:Body");
  w.open(operacao);
}

// The child of `node` whose name, without any prefix, is `name`.
pugi::xml_node filho(pugi::xml_node node, const char* name) {
  // Matches the local name after the first ':' so any prefix the answer uses works. With no match
  // it returns a null node, whose text() pugixml reads as an empty string, so texto gives "" for a
  // missing element and chained lookups never fail.
  for (pugi::xml_node c : node.children()) {
    const char* n = c.name();
    const char* colon = std::strchr(n, ':');
    if (std::strcmp(colon ? colon + 1 : n, name) == 0) return c;
  }
  return {};
}

std::string texto(pugi::xml_node node, const char* name) { return filho(node, name).text().get(); }

// The answer without the namespace declarations that would hide plain names.
std::string limpar(std::string resposta, const std::string& ns) {
  // Every occurrence of a default declaration exactly equal to the SOAP or the service namespace
  // is erased; prefixed declarations stay, since filho ignores prefixes anyway.
  for (const std::string& decl : {std::string(" xmlns=\"") + kSoapEnvelope + "\"", " xmlns=\"" + ns + "\""}) {
    for (size_t p; (p = resposta.find(decl)) != std::string::npos;) resposta.erase(p, decl.size());
  }
  return resposta;
}

// Loads the answer; raises when it is not XML. An empty answer gives an empty document.
void carregar(pugi::xml_document& doc, const std::string& resposta) {
  // An empty answer leaves doc empty: resposta_de then finds nothing and every texto is "", which
  // the caller reads as a failed operation.
  if (resposta.empty()) return;
  const auto r = doc.load_buffer(resposta.data(), resposta.size());
  if (!r) throw std::runtime_error(std::string("answer is not XML: ") + r.description());
}

std::string xml_de(const pugi::xml_document& doc) {
  std::ostringstream out;
  // Raw output without a declaration keeps the answer compact for the messages that show it.
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

// The operation's answer element, Envelope/Body/<operacao>.
pugi::xml_node resposta_de(const pugi::xml_document& doc, const char* operacao) {
  return filho(filho(doc.document_element(), "Body"), operacao);
}

}  // namespace

std::string ChilePart::namespaceFacele() {
  // Reads DSNSWSFACELE from the first row and puts the cursor back where it was, so a caller
  // walking the rows is not moved. An inactive or empty query, or a missing or empty column, gives
  // the default.
  if (adqVendaChile.Active() && !adqVendaChile.rows().empty() && adqVendaChile.rows().has_column("DSNSWSFACELE")) {
    const size_t pos = adqVendaChile.rows().position();
    adqVendaChile.rows().first();
    std::string ns = adqVendaChile.rows().text("DSNSWSFACELE");
    adqVendaChile.rows().seek(pos);
    if (!EmptyString(ns)) return ns;
  }
  return kNamespaceFacele;
}

std::string ChilePart::geraXmlGeneraDTE(const std::string&, const std::string&, const std::string&,
                                        const std::string& tipo) {
  // Provider "1" builds the Facele layout; the first three arguments are not used.
  std::string dte = geraXmlDTE(tipo, "1");
  // A "]]>" would end the section early: it continues in a new one.
  for (size_t p = 0; (p = dte.find("]]>", p)) != std::string::npos; p += 15) dte.replace(p, 3, "]]]]><![CDATA[>");
  // geraXmlDTE may leave the cursor at eof, so it is rewound before the issuer's RUT is read.
  adqVendaChile.rows().first();
  XmlWriter w(dte.size() + 512);
  // Opens Envelope, Body and the operation; the three close() calls below shut them in reverse
  // order.
  abrir_envelope(w, namespaceFacele(), "doc:generaDTE");
  w.element("rutEmisor", texto_atual(adqVendaChile.rows(), "CDINSCMUNI"));
  w.element("tipoDTE", tipo);
  w.fixed("formato", "XML");
  // This is a placeholder. Once the envelope is finished it is swapped for the DTE inside a CDATA
  // section, so the DTE text goes in as it stands rather than through the writer.
  w.fixed("xml", "XMLDTE");
  w.close();
  w.close();
  w.close();
  std::string xml = w.take();
  const std::string marca = "<xml>XMLDTE</xml>";
  xml.replace(xml.find(marca), marca.size(), "<xml><![CDATA[" + dte + "]]></xml>");
  return xml;
}

std::string ChilePart::geraXmlObtieneDTE(const std::string& rutEmisor, const std::string& folio,
                                         const std::string& tipo) {
  XmlWriter w(512);
  abrir_envelope(w, namespaceFacele(), "doc:obtieneDTE");
  w.element("rutEmisor", rutEmisor);
  w.element("tipoDTE", tipo);
  w.element("folioDTE", folio);
  w.fixed("formato", "PDF_TERMICO");
  w.close();
  w.close();
  w.close();
  return w.take();
}

bool ChilePart::conectaWebServiceFacele(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                        const std::string& NRSEQVENDA, const std::string& url,
                                        const std::string& tipoPedido) {
  // Cleared first so a run that gets no PDF leaves no earlier file name behind.
  FArquivoPdfDTE.clear();
  return executarTroca(CDFILIAL, CDCAIXA, NRSEQVENDA, [&] {
    bool resultado = true;
    // executarTroca has opened the sale queries by now, and tipoDocumento needs them to read the
    // taxed total.
    const std::string tipo = tipoDocumento(tipoPedido);
    const std::string ns = namespaceFacele();
    const Params chave{{"P_CDFILIAL", CDFILIAL}, {"P_CDCAIXA", CDCAIXA}, {"P_NRSEQVENDA", NRSEQVENDA}};

    const std::string pedido = geraXmlGeneraDTE(CDFILIAL, CDCAIXA, NRSEQVENDA, tipo);
    NFCeDebug("INICIO       =");
    // Accents are removed from the request before form encoding, and the answer has its default
    // namespaces stripped before parsing.
    std::string resposta = limpar(
        enviarGateway(url, form_piece("P_FUNCAO", "generaDTE") + form_piece("P_XML", RemoveAcentos(pedido))), ns);
    logResposta("generaDTE", url, resposta);

    pugi::xml_document doc;
    carregar(doc, resposta);
    const pugi::xml_node gera = resposta_de(doc, "generaDTEResponse");
    const std::string estado = texto(gera, "estadoOperacion"), descricao = texto(gera, "descripcionOperacion"),
                      rut = texto(gera, "rutEmisor"), folio = texto(gera, "folioDTE"),
                      tipoRespondido = texto(gera, "tipoDTE");
    Mensagem("generaDTE: " + descricao, xml_de(doc), "S", "N", mtInformacao, "", "");
    // Only estadoOperacion "1" counts as issued. Any other value, an empty one included, makes the
    // exchange return false without touching the database or asking for the PDF.
    if (estado != "1") {
      resultado = false;
    } else {
      const DateTime agora = now();
      // The type in the answer, not the requested one, decides what is stored. A credit note's
      // folio and send time go through acmUpdNFCeChileCanc, while any other type sets the sale's
      // NFCe status to "A".
      if (tipoRespondido == "61") {
        Params p{{"P_NRFOLIODTECRED", Ajusta(folio, 9)}, {"P_DTENVIODTECRED", agora}};
        // The sale's key parameters are appended to every update.
        p.insert(p.end(), chave.begin(), chave.end());
        acmUpdNFCeChileCanc.ExecuteOne(p);
      } else {
        Params p{{"P_IDSTATUSNFCE", std::string("A")},
                 {"P_DSOBSSTATUSNFCE", utf8_substr(estado + " - " + descricao, 0, 1000)},
                 {"P_NRNOTAFISCALCE", Ajusta(folio, 9)},
                 {"P_CDSERIENFCE", Ajusta(tipoRespondido, 3)},
                 {"P_NRACESSONFCE", std::string("NO TIENE")},
                 {"P_NRLANCTONFCE", std::string()},
                 {"P_DTENVIONFCE", agora},
                 {"P_DTEMISSAONFCE", agora},
                 {"P_NRINSJURIEST", rut}};
        p.insert(p.end(), chave.begin(), chave.end());
        acmUpdNFCeChile.ExecuteOne(p);
      }

      // The PDF is requested with the RUT, folio and type that the issue answer gave.
      const std::string pedidoPdf = geraXmlObtieneDTE(rut, folio, tipoRespondido);
      NFCeDebug("INICIO       =");
      resposta = limpar(enviarGateway(url, form_piece("P_FUNCAO", "obtieneDTE") +
                                               form_piece("P_XML", RemoveAcentos(pedidoPdf)) +
                                               form_piece("P_RUTEMISOR", rut) + form_piece("P_FOLIO", folio)),
                        ns);
      // Everything up to and including the first '*' is dropped before the answer is logged and
      // parsed.
      if (const size_t estrela = resposta.find('*'); estrela != std::string::npos) resposta.erase(0, estrela + 1);
      logResposta("obtieneDTE", url, resposta);

      pugi::xml_document docPdf;
      carregar(docPdf, resposta);
      const pugi::xml_node obtiene = resposta_de(docPdf, "obtieneDTEResponse");
      const std::string estadoPdf = texto(obtiene, "estadoOperacion"),
                        descricaoPdf = texto(obtiene, "descripcionOperacion"), pdf = texto(obtiene, "PDF");
      // Only a successful obtieneDTE stores the PDF text on the sale and writes and prints the
      // file; otherwise just the closing message is shown.
      if (estadoPdf == "1") {
        Params p{{"P_DSARQXMLNFCE", pdf}};
        p.insert(p.end(), chave.begin(), chave.end());
        acmUpdPdfNFCeChile.ExecuteOne(p);
        // The document is issued and its PDF kept on the sale: a file or printer that fails
        // is told, and does not turn the issue into a failure.
        try {
          const auto arquivo = gravarPdfDTE(pdf, tipoRespondido, folio, now());
          FArquivoPdfDTE = arquivo.string();
          imprimirPdfDTE(arquivo);
        } catch (const std::exception& e) {
          NFCeDebug(std::string("ERRO     =PDF ") + e.what());
          Mensagem(std::string("PDF: ") + e.what(), "", "N", "N", mtErro, "", "");
        }
      }
      // Shown whether or not the PDF was obtained, since the issue's result is already settled.
      Mensagem("obtieneDTE: " + descricaoPdf, xml_de(docPdf), "S", "N", mtInformacao, "", "");
    }
    return resultado;
  });
}

}  // namespace kor
