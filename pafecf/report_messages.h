// msgPadrao: the operator texts of the fiscal-register reports, by key.
#pragma once

#include <string>

namespace kor {

// The text of `key` ("Arq_Pend", "Arq_Ok", ...) with its "%s" replaced by `valor`; the key
// itself when there is no such line.
std::string msgPadrao(const std::string& key, const std::string& valor = "");

}  // namespace kor
