// Digests and Base64 of the host library (OpenSSL).
#pragma once

#include <string>
#include <string_view>

namespace kor {

enum class HexCase { upper, lower };

// SHA-1 of the bytes as 40 hexadecimal digits, upper case unless asked otherwise (the
// NFC-e QR-code hash is written in upper case).
std::string SHA1(std::string_view bytes, HexCase hex_case = HexCase::upper);

// SHA-1 of the bytes, the 20 raw bytes.
std::string sha1_bytes(std::string_view bytes);

// Base64 (standard alphabet, padded, no line breaks).
std::string encodeBase64(std::string_view bytes);

// The bytes of a Base64 text. Line breaks and blanks are ignored and missing padding is
// accepted; throws std::invalid_argument for any other character or a truncated text.
std::string decodeBase64(std::string_view text);

}  // namespace kor
