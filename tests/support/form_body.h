// Reading a gateway request body as a standard form decoder does ('+' a space, %XX a byte).
#pragma once

#include <string>

namespace kor::test {

// The decoded value of the first piece named `name`; "<absent>" when there is none.
std::string form_value(const std::string& body, const std::string& name);

}  // namespace kor::test
