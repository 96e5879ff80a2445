// Requests of the package's DTE exchanges, written as it writes them, and the providers'
// answers read back as it reads them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/sandbox_process.h"
#include "test_helpers.h"

namespace kor::test::sandbox {

inline const std::string kRut = "76123456-0";       // the fixtures' issuer (check digit 0)
inline const std::string kOtherRut = "11111111-1";
inline const std::string kServiceNs = "http://ws.facele.test/";

using Pieces = std::vector<std::pair<std::string, std::string>>;

// Each name and value percent-encoded, pieces joined by "&".
std::string form_body(const Pieces &pieces);
std::string provider_url(const SandboxProcess &sandbox, const std::string &path);

// The SOAP request with the operation's children unprefixed, in order. `xml` values go in
// a CDATA section.
std::string facele_soap(const std::string &operation, const Pieces &children);
std::string genera_body(const std::string &dte, const std::string &tipo = "39",
                        const std::string &rut = kRut);
std::string obtiene_body(const std::string &folio, const std::string &tipo = "39",
                         const std::string &rut = kRut);
std::string febos_body(const std::string &dte, const std::string &internal_id,
                       const std::string &tipo = "39", const std::string &rut = kRut);

// The fixture with TipoDTE, RUTEmisor or other texts replaced (first occurrence each).
std::string fixture_with(const std::string &name, const Pieces &replacements = {});

// A Facele answer as the package reads it: CR/LF and the default-namespace declarations of
// the envelope and the service removed, text after the first "*" (obtieneDTE), then
// Envelope/Body/<operation>Response by plain name. `fault` holds a SOAP faultstring.
struct FaceleAnswer {
  std::string raw, estado, descripcion, rut, folio, tipo, pdf, fault;
  bool parsed = false;
};
FaceleAnswer facele_answer(const std::string &body, const std::string &operation);
FaceleAnswer facele_post(const SandboxProcess &sandbox, const std::string &body,
                         const std::string &operation);

// Febos "code|rest..." split as the package takes fields.
std::vector<std::string> febos_fields(const std::string &answer, size_t fields);

std::string base64_decode(const std::string &text);

}  // namespace kor::test::sandbox
