/*
 * Computes SHA-1 digests and Base64 through OpenSSL's one-shot EVP calls. SHA1 hex-encodes the raw
 * digest from sha1_bytes. encodeBase64 sizes its output before EVP_EncodeBlock fills it.
 * decodeBase64 strips blanks, checks the alphabet and restores missing padding, then lets
 * EVP_DecodeBlock decode and trims the zero bytes the padding produced.
 */
#include "hostlib/digest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace kor {

std::string sha1_bytes(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("SHA-1 digest failed");
  return std::string(reinterpret_cast<const char*>(md), len);
}

std::string SHA1(std::string_view bytes, HexCase hex_case) {
  const char* digits = hex_case == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto md = sha1_bytes(bytes);
  std::string out(md.size() * 2, '\0');
  // High nibble first: byte 0xA7 becomes "A7", or "a7" in lower case.
  for (std::size_t i = 0; i < md.size(); ++i) {
    const auto b = static_cast<unsigned char>(md[i]);
    out[2 * i] = digits[b >> 4];
    out[2 * i + 1] = digits[b & 0x0F];
  }
  return out;
}

std::string encodeBase64(std::string_view bytes) {
  // Four characters for each started group of three bytes: 5 bytes give 4*((5+2)/3) = 8.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  // EVP_EncodeBlock returns the number of characters, without any terminator.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string decodeBase64(std::string_view text) {
  auto bad = [&](const char* why) {
    return std::invalid_argument(std::string("not Base64 (") + why + "): '" +
                                 std::string(text.substr(0, 60)) +
                                 (text.size() > 60 ? "...'" : "'"));
  };
  std::string clean;
  clean.reserve(text.size());
  std::size_t padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '+' || c == '/';
    // Once an '=' is seen, any later alphabet character fails as data after padding.
    if (c == '=') {
      ++padding;
    } else if (!alpha || padding > 0) {
      throw bad(alpha ? "data after padding" : "invalid character");
    }
    clean += c;
  }
  if (padding > 2) throw bad("too much padding");
  // Padding is restored only when none was given. "QQ" becomes "QQ==" with padding 2. A length of
  // 1 mod 4 cannot be completed and fails as truncated below.
  if (padding == 0)
    while (clean.size() % 4 != 0 && clean.size() % 4 != 1) clean += '=', ++padding;
  if (clean.size() % 4 != 0) throw bad("truncated");
  if (clean.empty()) return {};
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) throw bad("invalid");
  // EVP_DecodeBlock counts padding as decoded zero bytes: "QQ==" yields 3, and 3 - 2 leaves 1
  // byte.
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

}  // namespace kor
