#pragma once

#include <libxml/tree.h>

#include <string>

namespace kor::sandbox {

// The authority's published test pair: CSC identifier 0001 and its code.
inline constexpr const char *kSifenTestCscId = "0001";
inline constexpr const char *kSifenTestCsc = "ABCD0000000000000000000000000000";

// The QR text of a signed rDE (gCamFuFD/dCarQR): the authority's consultation address with
// nVersion, Id (the CDC), dFeEmiDE in hex, the receiver (dRucRec or dNumIDRec), dTotGralOpe,
// dTotIVA, cItems, the signature's DigestValue in hex and IdCSC, closed by cHashQR, the
// SHA-256 in hex of those fields followed by the CSC. Throws std::runtime_error when the
// document lacks DE, its Id or the Signature's DigestValue.
std::string sifen_qr_text(xmlDoc *signed_rde, const std::string &csc_id, const std::string &csc);

}  // namespace kor::sandbox
