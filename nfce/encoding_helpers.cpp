/*
 * Implements the header's text and byte helpers and the TrdmFuncoesNFCe methods, which only
 * forward to them. Hex input is decoded pair by pair through hex_digit, and the bytes go to the
 * host's Base64 encoder. No state is kept between calls.
 */
#include "nfce/encoding_helpers.h"

#include <stdexcept>

#include "hostlib/digest.h"
#include "package/funcoes_nfce.h"

namespace kor {
namespace {

// Gives the value 0–15 of one hex digit of either case, and -1 for any other character, which
// hex_to_bytes turns into its error.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ret_caracter_especial(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': case '!': case '@': case '$': case '&': case '*': case '(': case ')':
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string hex_to_bytes(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  // The test i + 1 < size stops before a lone last digit, so "abc" yields the single byte 0xAB and
  // the 'c' is never checked.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      // Reports the first bad character of the pair, counting positions from 1, so "0g" names 'g'
      // at position 2.
      size_t bad = hi < 0 ? i : i + 1;
      throw std::invalid_argument("'" + std::string(1, hex[bad]) + "' at position " + std::to_string(bad + 1) +
                                  " is not a valid hexadecimal digit");
    }
    // For example, "7F" gives 7*16 + 15 = 127.
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

std::string bytes_to_base64(std::string_view bytes) { return encodeBase64(bytes); }

std::string hex_to_base64(std::string_view hex) { return bytes_to_base64(hex_to_bytes(hex)); }

std::string TrdmFuncoesNFCe::RetCaracterEspecial(const std::string& text) { return ret_caracter_especial(text); }
std::string TrdmFuncoesNFCe::HexToBytes(const std::string& hex) { return hex_to_bytes(hex); }
std::string TrdmFuncoesNFCe::BytesToBase64(const std::string& bytes) { return bytes_to_base64(bytes); }
std::string TrdmFuncoesNFCe::HexToBase64(const std::string& hex) { return hex_to_base64(hex); }

}  // namespace kor
