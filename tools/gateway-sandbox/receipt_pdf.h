#pragma once

#include <libxml/tree.h>

#include <string>

namespace kor::sandbox {

// The receipt of a DTE as the providers print it: one narrow page (80 mm paper) with the
// issuer, the document kind and folio, the lines, the totals and the stamp's signature
// value when the document has one. `documento`: the DTE's Documento element. The bytes of
// the PDF; throws std::runtime_error when the PDF library fails.
std::string receipt_pdf(xmlNode *documento);

}  // namespace kor::sandbox
