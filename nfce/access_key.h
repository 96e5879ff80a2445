// The 44-digit NFC-e access key.
#pragma once

#include <string>

#include "hostlib/datetime.h"

namespace kor {

// The key: cUF, yymm, CNPJ, "65", serie, nNF (9), tpEmis, cNF (8) and the check digit. An
// empty `codigo` draws a random one that validaNrLanc accepts. When the result would not have
// 44 characters, returns the eight pieces each followed by "*" and a final "X" instead.
// Throws std::invalid_argument when numero or a non-empty codigo is not an integer.
std::string gerarChaveAcessoNFCe(const std::string& cUF, const std::string& CNPJ,
                                 const std::string& serie, const std::string& numero,
                                 const std::string& tpEmis, const std::string& codigo,
                                 const DateTime& dataEmissao);

// Whether `codigo` may be the key's numeric code for document number `numero`: not one of the
// authority's forbidden sequences and not the number itself zero-filled to eight places.
bool validaNrLanc(long long codigo, const std::string& numero);

// A uniform draw from 0 to bound - 1 (bound > 0), from one generator seeded once per
// process: the key's numeric code and the rDE's security code.
long long draw_code(long long bound);

// Integer value of a text as the host converts it; throws std::invalid_argument otherwise.
long long StrToInt(const std::string& text);

}  // namespace kor
