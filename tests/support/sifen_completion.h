// An rDE completed as the Signature integration completes it, for the SIFEN schema check:
// the schema takes an rDE only with a Signature after DE and the gCamFuFD QR group. Here both
// are structurally complete placeholders (no real digest, signature or certificate); the
// sandbox signs for real.
#pragma once

#include <string>

namespace kor::test {

inline constexpr const char* kSifenSchema = "sifen/siRecepDE_v150.xsd";

// `rde` with the placeholder Signature (its Reference to the DE's Id) and gCamFuFD before its
// closing tag. Throws std::invalid_argument when `rde` has no DE Id or no closing tag.
std::string with_placeholder_signature(const std::string& rde);

}  // namespace kor::test
