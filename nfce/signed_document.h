// The gateway's signing answer held against the document that was sent to be signed.
#pragma once

#include <string>
#include <string_view>

namespace kor {

// Empty when `answer` is the NFe `sent` with one enveloped Signature added and nothing else
// changed: the same root, the same infNFe (Id "NFe" + `chave`, the same elements, texts and
// attributes in any order, as the canonical form would show them) and a Signature that refers to that Id. Otherwise why not: the gateway's own reason
// when it answered with an error document (cStat and xMotivo), else what differs.
std::string signed_nfe_refusal(std::string_view sent, std::string_view answer, const std::string& chave);

}  // namespace kor
