/*
 * Builds the form bodies the sandbox's two DTE provider endpoints (/facele and /febos) take, and
 * reads back their answers. form_body URL-encodes name/value pairs. facele_soap wraps operation
 * children in a SOAP envelope under kServiceNs, and genera_body and obtiene_body put that envelope
 * into a form with the function name. febos_body sends the DTE without SOAP. facele_post posts to
 * /facele and hands the body to facele_answer, which strips namespaces so elements can be found by
 * plain name. febos_fields splits pipe-separated answers, and base64_decode decodes payloads such
 * as the PDF.
 */
#include "dte_helpers.h"

#include <openssl/evp.h>

#include <cctype>
#include <stdexcept>

namespace kor::test::sandbox {
namespace {

void erase_all(std::string &text, const std::string &what) {
  // Each pass searches from the start again, so occurrences that form once an earlier match is
  // removed are also removed.
  for (size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
}

}  // namespace

std::string form_body(const Pieces &pieces) {
  std::string body;
  // Every pair is followed by '&', including the last; {{"a","b"}} gives "a=b&".
  for (const auto &[name, value] : pieces) body += form_encode(name) + "=" + form_encode(value) + "&";
  return body;
}

std::string provider_url(const SandboxProcess &sandbox, const std::string &path) {
  return "http://127.0.0.1:" + std::to_string(sandbox.port()) + path;
}

std::string facele_soap(const std::string &operation, const Pieces &children) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
      "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:doc=\"" + kServiceNs +
      "\"><soapenv:Body><doc:" + operation + ">";
  for (const auto &[name, value] : children)
    xml += "<" + name + ">" + (name == "xml" ? "<![CDATA[" + value + "]]>" : value) + "</" + name + ">";
  return xml + "</doc:" + operation + "></soapenv:Body></soapenv:Envelope>";
}

std::string genera_body(const std::string &dte, const std::string &tipo, const std::string &rut) {
  return form_body({{"P_FUNCAO", "generaDTE"},
                    {"P_XML", facele_soap("generaDTE", {{"rutEmisor", rut}, {"tipoDTE", tipo},
                                                        {"formato", "XML"}, {"xml", dte}})}});
}

std::string obtiene_body(const std::string &folio, const std::string &tipo, const std::string &rut) {
  return form_body({{"P_FUNCAO", "obtieneDTE"},
                    {"P_XML", facele_soap("obtieneDTE", {{"rutEmisor", rut}, {"tipoDTE", tipo},
                                                         {"folioDTE", folio}, {"formato", "PDF_TERMICO"}})},
                    {"P_RUTEMISOR", rut},
                    {"P_FOLIO", folio}});
}

std::string febos_body(const std::string &dte, const std::string &internal_id, const std::string &tipo,
                       const std::string &rut) {
  return form_body({{"P_FUNCAO", "generaDTE"},
                    {"P_XML", dte},
                    {"P_RUTEMISOR", rut},
                    {"P_INTERNALID", internal_id},
                    {"P_IDTPDTE", tipo}});
}

std::string fixture_with(const std::string &name, const Pieces &replacements) {
  std::string text = read_fixture(name);
  // Replacements are applied in order, each to its first occurrence in the text as changed by the
  // ones before. A missing one throws, naming the fixture.
  for (const auto &[from, to] : replacements) {
    const size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error(name + " has no " + from);
    text.replace(at, from.size(), to);
  }
  return text;
}

FaceleAnswer facele_answer(const std::string &body, const std::string &operation) {
  FaceleAnswer a;
  a.raw = body;
  std::string clean = body;
  // Line breaks and the two default namespace declarations are removed so libxml2 sees plain,
  // unqualified names.
  erase_all(clean, "\r");
  erase_all(clean, "\n");
  erase_all(clean, " xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"");
  erase_all(clean, " xmlns=\"" + kServiceNs + "\"");
  if (operation == "obtieneDTE")
    if (const size_t star = clean.find('*'); star != std::string::npos) clean.erase(0, star + 1);
  XmlDoc doc = parse_xml(clean);
  // An unparsable body leaves parsed false and every field empty, with only raw set.
  if (!doc) return a;
  xmlNode *root = xmlDocGetRootElement(doc.get());
  a.parsed = true;
  a.fault = text_of(find_element(root, "faultstring"));
  xmlNode *response = find_element(root, operation + "Response");
  if (!response) return a;
  // By plain name: only an answer without namespaces left is read.
  if (response->ns || root->ns) return a;
  a.estado = text_of(find_element(response, "estadoOperacion"));
  a.descripcion = text_of(find_element(response, "descripcionOperacion"));
  a.rut = text_of(find_element(response, "rutEmisor"));
  a.folio = text_of(find_element(response, "folioDTE"));
  a.tipo = text_of(find_element(response, "tipoDTE"));
  a.pdf = text_of(find_element(response, "PDF"));
  return a;
}

FaceleAnswer facele_post(const SandboxProcess &sandbox, const std::string &body, const std::string &operation) {
  const HttpResult r = post_form(provider_url(sandbox, "/facele"), body);
  // Unlike facele_answer, any transport error or non-200 status throws here.
  if (r.code != CURLE_OK || r.status != 200)
    throw std::runtime_error("facele request failed: HTTP " + std::to_string(r.status));
  return facele_answer(r.body, operation);
}

// Returns exactly `fields` parts. The first fields−1 are cut at each '|' and the last keeps the
// rest, bars included: "10|a|b" with 2 gives {"10", "a|b"}. A missing bar gives an empty part.
std::vector<std::string> febos_fields(const std::string &answer, size_t fields) {
  std::vector<std::string> out;
  std::string rest = answer;
  for (size_t i = 0; i + 1 < fields; ++i) {
    const size_t bar = rest.find('|');
    out.push_back(bar == std::string::npos ? "" : rest.substr(0, bar));
    if (bar != std::string::npos) rest.erase(0, bar + 1);
  }
  out.push_back(rest);
  return out;
}

std::string base64_decode(const std::string &text) {
  // Room for 3 bytes per 4 characters, plus slack.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
  if (n < 0) throw std::runtime_error("not Base64");
  // EVP_DecodeBlock counts each padding "=" as a zero byte.
  const size_t padding = text.size() - text.find_last_not_of('=') - 1;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace kor::test::sandbox
