// The Facele exchange: generaDTE and obtieneDTE through the gateway.
#include <stdexcept>

#include "chile/chile_part.h"

namespace kor {

bool ChilePart::conectaWebServiceFacele(const std::string&, const std::string&, const std::string&,
                                        const std::string&, const std::string&) {
  throw std::logic_error("conectaWebServiceFacele is not built yet");
}

std::string ChilePart::geraXmlGeneraDTE(const std::string&, const std::string&, const std::string&,
                                        const std::string&) {
  throw std::logic_error("geraXmlGeneraDTE is not built yet");
}

std::string ChilePart::geraXmlObtieneDTE(const std::string&, const std::string&, const std::string&) {
  throw std::logic_error("geraXmlObtieneDTE is not built yet");
}

}  // namespace kor
