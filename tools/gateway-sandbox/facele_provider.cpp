/*
 * Answers Facele SOAP requests. handle refuses repeated pieces and unknown functions, reads the
 * operation in P_XML into a Request, asks the plan for a decision, then calls generaDTE or
 * obtieneDTE. generaDTE checks the DTE and has the shared ledger issue a folio through
 * SiiCompletion. obtieneDTE reads a kept document back and answers its receipt PDF in Base64.
 * Requests that cannot be read become Client faults, and thrown exceptions become Server faults. A
 * readable request that is refused gets estadoOperacion "0".
 */
#include "facele_provider.h"

#include <utility>
#include <vector>

#include "codec.h"
#include "receipt_pdf.h"

namespace kor::sandbox {
namespace {

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }
const char *C(const xmlChar *s) { return reinterpret_cast<const char *>(s); }

const char *kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// estadoOperacion of a request the provider reads but refuses.
const char *kRechazo = "0";

// Only the value is escaped, so name must be a plain element name.
std::string tag(const char *name, const std::string &value) {
  return std::string("<") + name + ">" + xml_escape(value) + "</" + name + ">";
}

std::string envelope(const std::string &body) {
  return std::string(kDecl) + "<Envelope xmlns=\"" + kSoapEnvelopeNamespace + "\"><Body>" + body +
         "</Body></Envelope>";
}

Answer soap_fault(const std::string &code, const std::string &why) {
  return {envelope("<Fault>" + tag("faultcode", code) + tag("faultstring", why) + "</Fault>"),
          "facele Fault " + why};
}

bool in_namespace(xmlNode *n, const char *ns) {
  // Compares the namespace URI, not the prefix, so any prefix bound to the SOAP URI passes.
  return n && n->ns && n->ns->href && xmlStrEqual(n->ns->href, X(ns));
}

// Skips text and comment nodes to the first element child; a null node gives null.
xmlNode *first_element(xmlNode *n) {
  for (xmlNode *c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

}  // namespace

struct FaceleProvider::Request {
  std::string funcao;
  // Echoed as the default namespace of the response element.
  std::string ns;  // the provider's service namespace, as the client wrote it
  std::map<std::string, std::string> fields;
};

namespace {

// The operation's children as the provider's service reads them: each in order, without a
// namespace (the client writes them unprefixed), text only. Empty when it can read them.
std::string read_operation(const std::string &xml, const std::string &funcao,
                           std::map<std::string, std::string> &fields, std::string &ns) {
  // Each operation's children must come in exactly this order, each exactly once.
  static const std::map<std::string, std::vector<const char *>> children = {
      {"generaDTE", {"rutEmisor", "tipoDTE", "formato", "xml"}},
      {"obtieneDTE", {"rutEmisor", "tipoDTE", "folioDTE", "formato"}}};
  XmlDoc doc = parse_document(xml);
  if (!doc) return "P_XML no es XML bien formado";
  xmlNode *root = xmlDocGetRootElement(doc.get());
  if (!xmlStrEqual(root->name, X("Envelope")) || !in_namespace(root, kSoapEnvelopeNamespace))
    return "se esperaba Envelope de SOAP 1.1";
  xmlNode *body = first_element(root);
  if (!body || !xmlStrEqual(body->name, X("Body")) || !in_namespace(body, kSoapEnvelopeNamespace))
    return "Envelope sin Body";
  xmlNode *op = first_element(body);
  if (!op || !xmlStrEqual(op->name, X(funcao.c_str())))
    return "Body sin la operacion " + funcao + " de P_FUNCAO";
  // Any non-empty namespace except SOAP's is accepted. Its URI is kept so the answer can echo it.
  if (!op->ns || !op->ns->href || !*op->ns->href || in_namespace(op, kSoapEnvelopeNamespace))
    return funcao + " fuera del namespace del servicio";
  ns = C(op->ns->href);
  size_t i = 0;
  const auto &expected = children.at(funcao);
  for (xmlNode *c = op->children; c; c = c->next) {
    // Whitespace between elements is allowed; any other text directly under the operation is
    // refused.
    if (c->type == XML_TEXT_NODE && xmlIsBlankNode(c)) continue;
    if (c->type != XML_ELEMENT_NODE) return funcao + " con texto fuera de sus elementos";
    const std::string name = C(c->name);
    // Catches extra, misplaced and repeated elements alike. A second rutEmisor fails because
    // expected[1] is tipoDTE.
    if (i == expected.size() || name != expected[i])
      return "elemento " + name + " inesperado en " + funcao + " (orden: rutEmisor, tipoDTE, ...)";
    // Children must have no namespace at all. A default namespace declared on the operation is
    // inherited by its children, so it is refused here too.
    if (c->ns) return "elemento " + name + " con namespace; se espera sin prefijo";
    for (xmlNode *t = c->children; t; t = t->next)
      if (t->type != XML_TEXT_NODE && t->type != XML_CDATA_SECTION_NODE)
        return "elemento " + name + " debe tener solo texto";
    fields[name] = text(c);
    ++i;
  }
  // Reached when the children stop early; i then indexes the first one missing.
  if (i != expected.size()) return std::string("falta el elemento ") + expected[i] + " en " + funcao;
  return {};
}

}  // namespace

Answer FaceleProvider::handle(const Pieces &pieces) {
  try {
    // Checked before P_FUNCAO is read, since piece would silently return only the first of two
    // values.
    if (const std::string r = repeated_piece(pieces); !r.empty())
      return soap_fault("Client", "pieza " + r + " repetida en la solicitud");
    Request request;
    request.funcao = piece(pieces, "P_FUNCAO");
    if (request.funcao != "generaDTE" && request.funcao != "obtieneDTE")
      return soap_fault("Client", "funcion '" + request.funcao + "' no disponible");
    if (const std::string why = read_operation(piece(pieces, "P_XML"), request.funcao, request.fields,
                                               request.ns);
        !why.empty())
      return soap_fault("Client", why);
    // Asked for only once the request reads as its operation, so a Fault answer never involves the
    // plan.
    const std::optional<DteDecision> decision = decisions_.take("facele", request.funcao);
    Answer answer = request.funcao == "generaDTE" ? generaDTE(request, decision)
                                                  : obtieneDTE(request, pieces, decision);
    // The prefix and '*' go in front of the XML declaration, on refusals and acceptances alike.
    if (decision && !decision->prefixo.empty()) {
      answer.body = decision->prefixo + "*" + answer.body;
      answer.outcome += " after '" + decision->prefixo + "*'";
    }
    return answer;
  } catch (const std::exception &e) {
    // Exceptions from parsing, the ledger, completion or the PDF become a Server fault carrying
    // their message.
    return soap_fault("Server", std::string("falla interna: ") + e.what());
  }
}

Answer FaceleProvider::generaDTE(const Request &request, const std::optional<DteDecision> &decision) {
  const std::string &rut = request.fields.at("rutEmisor"), &tipo = request.fields.at("tipoDTE");
  const auto answer = [&](const std::string &estado, const std::string &descripcion, const std::string &folio) {
    return Answer{envelope("<generaDTEResponse xmlns=\"" + xml_escape(request.ns) + "\">" +
                           tag("estadoOperacion", estado) + tag("descripcionOperacion", descripcion) +
                           tag("rutEmisor", rut) + tag("folioDTE", folio) + tag("tipoDTE", tipo) +
                           "</generaDTEResponse>"),
                  "facele generaDTE " + estado + " folio " + folio + " " + descripcion};
  };
  // A planned code other than "1" answers with that code and folio "0" before the DTE is parsed,
  // so no folio is issued.
  if (decision && !decision->codigo.empty() && decision->codigo != "1")
    return answer(decision->codigo,
                  decision->mensagem.empty() ? "Documento rechazado (rechazo simulado)" : decision->mensagem, "0");
  if (request.fields.at("formato") != "XML")
    return answer(kRechazo, "formato '" + request.fields.at("formato") + "' no soportado (XML)", "0");
  // The DTE travelled inside the UTF-8 envelope; its own declaration no longer tells its bytes.
  XmlDoc dte = parse_dte(request.fields.at("xml"), true);
  if (const std::string why = dte_problem(dte.get(), rut, tipo); !why.empty())
    return answer(kRechazo, "Rechazado: " + why, "0");
  std::string problem;
  // The callback runs under the ledger's lock with the proposed folio and captures dte by
  // reference.
  const auto folio = ledger_.issue(rut, tipo, [&](long long f) { return completion_.complete(dte.get(), f); },
                                   &problem);
  // A completion refusal leaves the folio free for the next request of that series.
  if (!folio) return answer(kRechazo, "Rechazado: " + problem, "0");
  return answer("1",
                decision && !decision->mensagem.empty() ? decision->mensagem : "DTE generado exitosamente",
                std::to_string(*folio));
}

Answer FaceleProvider::obtieneDTE(const Request &request, const Pieces &pieces,
                                  const std::optional<DteDecision> &decision) {
  const std::string &rut = request.fields.at("rutEmisor"), &tipo = request.fields.at("tipoDTE"),
                    &folio_text = request.fields.at("folioDTE");
  const auto answer = [&](const std::string &estado, const std::string &descripcion, const std::string &pdf) {
    return Answer{envelope("<obtieneDTEResponse xmlns=\"" + xml_escape(request.ns) + "\">" +
                           tag("estadoOperacion", estado) + tag("descripcionOperacion", descripcion) +
                           tag("PDF", pdf) + "</obtieneDTEResponse>"),
                  "facele obtieneDTE " + estado + " " + descripcion +
                      (pdf.empty() ? "" : " PDF " + std::to_string(pdf.size()) + " chars")};
  };
  if (decision && !decision->codigo.empty() && decision->codigo != "1")
    return answer(decision->codigo,
                  decision->mensagem.empty() ? "Documento no disponible (falla simulada)" : decision->mensagem, "");
  if (request.fields.at("formato") != "PDF_TERMICO")
    return answer(kRechazo, "formato '" + request.fields.at("formato") + "' no soportado (PDF_TERMICO)", "");
  // Compared as text, so P_FOLIO "007" does not match folioDTE "7".
  if (piece(pieces, "P_RUTEMISOR") != rut || piece(pieces, "P_FOLIO") != folio_text)
    return answer(kRechazo, "P_RUTEMISOR y P_FOLIO deben repetir rutEmisor y folioDTE", "");
  long long folio = 0;
  // At most ten digits keeps stoll in range. A folio of zero, as in "0000000000", is refused here;
  // one above the series' last is refused by the ledger.
  if (!all_digits(folio_text) || folio_text.size() > 10 || (folio = std::stoll(folio_text)) == 0)
    return answer(kRechazo, "folioDTE '" + folio_text + "' invalido", "");
  const auto kept = ledger_.document(rut, tipo, folio);
  if (!kept) return answer(kRechazo, "DTE " + tipo + " folio " + folio_text + " de " + rut + " no encontrado", "");
  // A kept document that does not parse, or lacks Documento, is thrown to become a Server fault
  // rather than a refusal.
  XmlDoc doc = parse_document(*kept);
  xmlNode *documento = doc ? descendant(xmlDocGetRootElement(doc.get()), "Documento") : nullptr;
  if (!documento) throw std::runtime_error("documento guardado ilegible: " + ledger_.document_path(rut, tipo, folio).string());
  return answer("1", decision && !decision->mensagem.empty() ? decision->mensagem : "PDF generado exitosamente",
                base64_encode(receipt_pdf(documento)));
}

}  // namespace kor::sandbox
