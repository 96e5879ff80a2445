#include <stdexcept>

#include "paraguay/paraguay_part.h"

namespace kor {

DocumentoSignature ParaguayPart::gerarXMLSignature(const std::string&, const std::string&, const std::string&,
                                                   const std::string&, const DateTime&) {
  throw std::logic_error("gerarXMLSignature: the rDE document is not built yet");
}

}  // namespace kor
