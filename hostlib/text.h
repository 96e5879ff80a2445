// Text services of the host library. Strings hold UTF-8; "character" means a Unicode code
// point, and a byte that is not part of valid UTF-8 counts as one character of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kor {

// The ASCII digits of the text, in order.
std::string SoNumerosStr(std::string_view text);

// True when the text is empty or holds only blanks (bytes up to and including the space).
bool EmptyString(std::string_view text);

// The text zero-filled on the left to `width` characters; a text already as wide or wider
// is returned unchanged (never cut).
std::string Ajusta(std::string_view text, int width);

// The text repeated `count` times; empty when count <= 0.
std::string Replicate(std::string_view text, int count);

// Accented Latin letters made plain (á→a, Ç→C, ñ→n, ý→y ...), º→o and ª→a; combining
// accents (U+0300–U+036F) are dropped. Every other character, and invalid bytes, pass.
std::string RemoveAcentos(std::string_view utf8);

// Leading '0' characters removed: "000123" → "123", "000" → "".
std::string RemoveZerosEsqStr(std::string_view text);

// Every ',' replaced by '.'.
std::string TrocaVirgPPto(std::string_view text);

// Every carriage-return line-feed pair removed, also one that removing another forms
// ("\r\r\n\n" gives ""); a lone CR or LF stays.
std::string RemoveCrLf(std::string_view text);

// Every carriage return and every line feed removed.
std::string RemoveQuebras(std::string_view text);

// Two upper-case hexadecimal digits per byte: "A-" → "412D".
std::string StrToHex(std::string_view bytes);

// `a` when c, else `b`.
template <class T>
T iif(bool c, T a, T b) {
  return c ? a : b;
}
inline std::string iif(bool c, const char* a, const char* b) { return c ? a : b; }
// Mixed string kinds (std::string and a literal).
inline std::string iif(bool c, std::string_view a, std::string_view b) {
  return std::string(c ? a : b);
}

// Removes what XML 1.0 text cannot hold: control characters other than tab, LF and CR
// (C0, DEL and C1), U+FFFE/U+FFFF, and bytes that are not valid UTF-8.
std::string RemoveCaracter(std::string_view text);

// The host works in UTF-8, so valid text passes unchanged. A byte that is not part of valid
// UTF-8 is read as a Latin-1 character and written as its UTF-8 form ("\xE9" → "é"), so text
// that arrives in Latin-1 loses nothing.
std::string Utf8ToAnsi(std::string_view text);

// Text any XML document can hold: Latin-1 bytes repaired (Utf8ToAnsi), then what XML text
// cannot hold removed (RemoveCaracter). fits_xml_text is true when that changes nothing.
std::string xml_text(std::string_view text);
bool fits_xml_text(std::string_view text);

// A written XML document (UTF-8, line breaks only inside texts and attribute values) as one
// line of ASCII: every character outside ASCII, and every line break, becomes a character
// reference ("ñ" → "&#241;", LF → "&#10;"). The result reads back as the same document under
// any ASCII-compatible encoding it declares.
std::string XmlAsciiLine(std::string_view utf8);

// Number of characters of the text.
std::size_t utf8_length(std::string_view text);

// Up to `count` characters starting at character `start` (0-based); empty when start is past
// the end. Never splits a character.
std::string utf8_substr(std::string_view text, std::size_t start,
                        std::size_t count = std::string_view::npos);

}  // namespace kor
