/*
 * Helpers the providers share to read a request. They look up form pieces in arrival order, find a
 * name sent twice, check a Chilean RUT's check digit and parse the DTE text with libxml2. They
 * also tie the DTE's own header to the issuer and type the request names.
 */
#include "dte_request.h"

#include <libxml/parser.h>

#include <set>

namespace kor::sandbox {
namespace {

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

}  // namespace

std::string piece(const Pieces &pieces, const char *name) {
  for (const auto &[n, v] : pieces)
    if (n == name) return v;
  return {};
}

std::string repeated_piece(const Pieces &pieces) {
  std::set<std::string> seen;
  for (const auto &[n, v] : pieces)
    if (!seen.insert(n).second) return n;
  return {};
}

bool rut_valid(const std::string &rut) {
  const size_t dash = rut.find('-');
  // Needs at least one digit before the dash, exactly one character after it, and no more than
  // eight digits.
  if (dash == 0 || dash == std::string::npos || dash + 2 != rut.size() || dash > 8) return false;
  int sum = 0, factor = 2;
  // Walks the digits right to left with factors 2 to 7, then 2 again. For "12345678-5":
  // 8*2+7*3+6*4+5*5+4*6+3*7+2*2+1*3 = 138, and 138 % 11 = 6, so dv = 5.
  for (size_t i = dash; i-- > 0;) {
    if (rut[i] < '0' || rut[i] > '9') return false;
    sum += (rut[i] - '0') * factor;
    factor = factor == 7 ? 2 : factor + 1;
  }
  const int dv = 11 - sum % 11;
  // Remainder 0 gives dv 11 and so '0'; remainder 1 gives dv 10 and so 'K'. Only an uppercase K
  // passes.
  const char expected = dv == 11 ? '0' : dv == 10 ? 'K' : static_cast<char>('0' + dv);
  return rut.back() == expected;
}

XmlDoc parse_dte(const std::string &text, bool from_utf8_envelope) {
  // NONET keeps the parser off the network. A non-null encoding overrides the document's
  // declaration, while null lets libxml2 follow it.
  return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "DTE",
                              from_utf8_envelope ? "UTF-8" : nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

bool dte_type_known(const std::string &tipo) { return tipo == "39" || tipo == "41" || tipo == "61"; }

std::string dte_problem(xmlDoc *dte, const std::string &rut, const std::string &tipo) {
  if (!dte) return "DTE mal formado";
  xmlNode *root = xmlDocGetRootElement(dte);
  if (!root || !xmlStrEqual(root->name, X("DTE"))) return "elemento raiz del DTE no es DTE";
  xmlNode *encabezado = child(child(root, "Documento"), "Encabezado");
  if (!encabezado) return "DTE sin Documento/Encabezado";
  const std::string doc_tipo = text(child(child(encabezado, "IdDoc"), "TipoDTE"));
  const std::string doc_rut = text(child(child(encabezado, "Emisor"), "RUTEmisor"));
  // Checked after the structure, so a document without Encabezado reports that first, even when
  // the type is unsupported.
  if (!dte_type_known(tipo)) return "tipo de DTE " + tipo + " no soportado (39, 41 o 61)";
  if (doc_tipo != tipo) return "TipoDTE " + doc_tipo + " del documento difiere del tipo " + tipo;
  if (!rut_valid(rut)) return "RUT emisor " + rut + " invalido";
  if (doc_rut != rut) return "RUTEmisor " + doc_rut + " del documento difiere del emisor " + rut;
  return {};
}

}  // namespace kor::sandbox
