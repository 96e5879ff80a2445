// The Febos exchange: generaDTE through the gateway, answered in "|"-separated text.
#include <stdexcept>

#include "chile/chile_part.h"

namespace kor {

bool ChilePart::conectaWebServiceFebos(const std::string&, const std::string&, const std::string&,
                                       const std::string&, const std::string&) {
  throw std::logic_error("conectaWebServiceFebos is not built yet");
}

}  // namespace kor
