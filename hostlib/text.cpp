/*
 * Holds the UTF-8 text helpers. decode() reads one code point strictly, and on any invalid
 * sequence it returns a single stray byte. Every walk advances by the size decode() reports, so an
 * invalid byte counts as one character and is never skipped in part. append_utf8() writes a stray
 * byte back as the Latin-1 character it is taken to be. XmlAsciiLine uses its own looser lead-byte
 * reading.
 */
#include "hostlib/text.h"

namespace kor {
namespace {

struct CodePoint {
  char32_t value;
  std::size_t size;  // bytes taken
  bool valid;        // false: one stray byte, `value` is that byte
};

// A continuation byte has the bit pattern 10xxxxxx.
bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
CodePoint decode(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // A stray takes one byte, so the caller moves on by one, and the byte is kept in `value` for
  // Utf8ToAnsi to re-encode.
  const CodePoint stray{b0, 1, false};
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp;
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F;
    // After 0xE0 a second byte below 0xA0 would be overlong (below U+0800). After 0xED one above
    // 0x9F would encode a surrogate. 0xF0 and 0xF4 bound four-byte forms to U+10000–U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return stray;
  }
  // A sequence cut off at the end is a stray: only the lead byte goes, and its tail bytes then
  // turn up as strays of their own.
  if (i + n > s.size()) return stray;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (b1 < lo || b1 > hi) return stray;
  cp = (cp << 6) | (b1 & 0x3F);
  // Only the second byte has a narrowed range; later ones need just the continuation pattern. For
  // "é" (C3 A9), cp = (0x03 << 6) | 0x29 = 0xE9, with size 2.
  for (std::size_t k = 2; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (!continuation(b)) return stray;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, n, true};
}

// Fed a stray byte 0x80–0xFF, this takes the two-byte branch: 0xE9 gives C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool all_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Plain letters for U+00C0–U+00FF; '*' keeps the character (Æ, Ð, ×, Ø, Þ, ß ...).
constexpr std::string_view kPlainLatin1 =
    "AAAAAA*CEEEEIIII*NOOOOO**UUUUY**"
    "aaaaaa*ceeeeiiii*nooooo**uuuuy*y";

// A character RemoveCaracter keeps.
bool xml_character(char32_t c) {
  // Surrogates never arrive here because decode() refuses them; C1 controls 0x80–0x9F and
  // U+FFFE/U+FFFF fall outside the ranges.
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFFFD) ||
         c >= 0x10000;
}

// Byte offset of character `index`, or s.size() when the text is shorter.
std::size_t byte_offset(std::string_view s, std::size_t index) {
  std::size_t i = 0;
  // When the index runs past the end of the text, the loop stops at s.size().
  for (; i < s.size() && index > 0; --index) i += decode(s, i).size;
  return i;
}

}  // namespace

std::string SoNumerosStr(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

bool EmptyString(std::string_view text) {
  // Reading the bytes as unsigned keeps bytes 0x80 and above from counting as blanks.
  for (unsigned char c : text)
    if (c > ' ') return false;
  return true;
}

std::string Ajusta(std::string_view text, int width) {
  // Width counts characters, not bytes: Ajusta("é", 3) gives "00é". A width of zero or less adds
  // nothing.
  const auto len = utf8_length(text);
  std::string out;
  if (width > 0 && len < static_cast<std::size_t>(width))
    out.assign(static_cast<std::size_t>(width) - len, '0');
  out += text;
  return out;
}

std::string Replicate(std::string_view text, int count) {
  std::string out;
  if (count <= 0) return out;
  out.reserve(text.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

std::string RemoveAcentos(std::string_view utf8) {
  if (all_ascii(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto cp = decode(utf8, i);
    // The table holds 64 entries, indexed by cp - 0xC0. For 'ç' (U+00E7) the index is 39, which
    // holds 'c'.
    if (cp.valid && cp.value >= 0xC0 && cp.value <= 0xFF && kPlainLatin1[cp.value - 0xC0] != '*')
      out += kPlainLatin1[cp.value - 0xC0];
    else if (cp.valid && cp.value == 0xBA)  // º
      out += 'o';
    else if (cp.valid && cp.value == 0xAA)  // ª
      out += 'a';
    else if (cp.valid && cp.value >= 0x300 && cp.value <= 0x36F)
      ;  // combining accent of a decomposed letter
    else
      out.append(utf8.substr(i, cp.size));
    i += cp.size;
  }
  return out;
}

std::string RemoveZerosEsqStr(std::string_view text) {
  const auto first = text.find_first_not_of('0');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string TrocaVirgPPto(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == ',') c = '.';
  return out;
}

std::string RemoveCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A pair is dropped as its LF arrives, so pairs nested inside pairs go too.
  for (const char c : text) {
    // For "\r\r\n\n", the first LF drops the second CR, and the next LF then drops the first.
    if (c == '\n' && !out.empty() && out.back() == '\r')
      out.pop_back();
    else
      out += c;
  }
  return out;
}

std::string RemoveQuebras(std::string_view text) {
  std::string out(text);
  std::erase_if(out, [](char c) { return c == '\r' || c == '\n'; });
  return out;
}

std::string StrToHex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = digits[b >> 4];
    out[2 * i + 1] = digits[b & 0x0F];
  }
  return out;
}

std::string RemoveCaracter(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = decode(text, i);
    // Invalid bytes are dropped, not repaired; xml_text therefore runs Utf8ToAnsi first.
    if (cp.valid && xml_character(cp.value)) out.append(text.substr(i, cp.size));
    i += cp.size;
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view text) {
  if (all_ascii(text)) return std::string(text);
  std::string out;
  // The extra room is for stray bytes, each of which grows from one byte to two.
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = decode(text, i);
    if (cp.valid)
      out.append(text.substr(i, cp.size));
    else
      append_utf8(out, cp.value);  // a Latin-1 byte
    i += cp.size;
  }
  return out;
}

// The order matters: stray bytes first become characters, so they survive, and any that land in
// the C1 range are then removed.
std::string xml_text(std::string_view text) { return RemoveCaracter(Utf8ToAnsi(text)); }

bool fits_xml_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = decode(text, i);
    // These are the same two tests RemoveCaracter applies after an Utf8ToAnsi that changes
    // nothing, so true means xml_text would return the text unchanged.
    if (!cp.valid || !xml_character(cp.value)) return false;
    i += cp.size;
  }
  return true;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) i += decode(text, i).size;
  return n;
}

std::string utf8_substr(std::string_view text, std::size_t start, std::size_t count) {
  const auto from = byte_offset(text, start);
  const auto rest = text.substr(from);
  // The count is taken within the rest of the text; with npos, byte_offset walks to its end.
  return std::string(rest.substr(0, byte_offset(rest, count)));
}

std::string XmlAsciiLine(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 16);
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      // Other ASCII, '<' and '&' included, is copied as is, since the input is already written
      // XML.
      if (c == '\n' || c == '\r')
        out += c == '\n' ? "&#10;" : "&#13;";
      else
        out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Lead byte: the sequence's length and its first bits; a byte that starts no valid
    // sequence stands for itself (a Latin-1 character), as Utf8ToAnsi reads it.
    const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    char32_t cp = n == 4 ? c & 0x07 : n == 3 ? c & 0x0F : n == 2 ? c & 0x1F : c;
    bool valid = n > 1 && i + n <= utf8.size();
    for (size_t k = 1; valid && k < n; ++k) {
      const auto cc = static_cast<unsigned char>(utf8[i + k]);
      if ((cc & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!valid) cp = c;
    out += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
    i += valid ? n : 1;
  }
  return out;
}

}  // namespace kor
