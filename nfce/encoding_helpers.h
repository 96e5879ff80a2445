// Text and byte helpers of the NFC-e document: the issuer-name cleaning and the hex/Base64
// conversions behind hashCSRT. The module's methods of the same names call these.
#pragma once

#include <string>
#include <string_view>

namespace kor {

// The text without any of the eight characters " ! @ $ & * ( ); the rest unchanged.
std::string ret_caracter_especial(std::string_view text);

// The bytes of a hexadecimal text, two digits per byte, either case. A trailing odd digit is
// ignored. Throws std::invalid_argument naming the first character that is not a digit.
std::string hex_to_bytes(std::string_view hex);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string bytes_to_base64(std::string_view bytes);

// bytes_to_base64(hex_to_bytes(hex)).
std::string hex_to_base64(std::string_view hex);

}  // namespace kor
