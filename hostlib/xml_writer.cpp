#include "hostlib/xml_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "hostlib/rounding.h"
#include "hostlib/text.h"

namespace kor {
namespace {

// Bytes that text (kText) or an attribute value (kValue) cannot hold as they are.
constexpr unsigned char kText = 1, kValue = 2;

constexpr std::array<unsigned char, 256> special_bytes() {
  std::array<unsigned char, 256> t{};
  // Other control characters never reach the escape: they are removed first. A CR in text is
  // a reference too, since a parser reads a literal CR as LF.
  for (int c = 0; c < 32; ++c) t[c] = c == '\t' || c == '\n' ? kValue : kText | kValue;
  t['&'] = kText | kValue;
  t['<'] = kText | kValue;
  t['>'] = kText;
  t['"'] = kText | kValue;  // text keeps it, only noting that it was there
  return t;
}
constexpr std::array<unsigned char, 256> kSpecial = special_bytes();

}  // namespace

XmlWriter::XmlWriter(std::size_t capacity)
    : buf_(new char[capacity < 64 ? 64 : capacity]), capacity_(capacity < 64 ? 64 : capacity) {}

void XmlWriter::grow(std::size_t n) {
  std::size_t capacity = capacity_ * 2;
  if (capacity < size_ + n) capacity = size_ + n;
  std::unique_ptr<char[]> bigger(new char[capacity]);
  std::memcpy(bigger.get(), buf_.get(), size_);
  buf_ = std::move(bigger);
  capacity_ = capacity;
}

namespace {

// True when one of the 8 bytes of w is below 0x20, one of & < > " (what either context
// may escape), DEL, or above 0x7F (part of a character that may not be valid UTF-8, or not
// fit for XML): the classic tests for a zero byte and for a byte below n, on a word.
bool may_escape(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const auto zero_byte = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
  return ((w - ones * 0x20) & ~w & highs) | zero_byte(w ^ (ones * '&')) | zero_byte(w ^ (ones * '<')) |
         zero_byte(w ^ (ones * '>')) | zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * 0x7F)) | (w & highs);
}

}  // namespace

// The longest escape is 6 bytes (&quot;): the caller gives room for 6 per byte. A repaired
// text never needs more: a Latin-1 byte becomes 2 bytes that need no escape.
char* XmlWriter::escape_to(char* p, std::string_view s, unsigned char context) {
  static_assert(kText == kTextContext && kValue == kValueContext);
  const char* run = s.data();
  const char* end = run + s.size();
  const char* q = run;
  // Most texts need nothing: they are checked a word at a time (the last word overlapping
  // the one before, a short text padded with a plain byte) and copied whole.
  const std::size_t n = s.size();
  std::uint64_t w;
  if (n < 8) {
    // Every byte of a short text in one word, some twice (a repeated byte changes nothing),
    // the rest a plain byte: fixed-size loads only.
    std::uint32_t lo = 0x61616161U, hi = 0x61616161U;  // "aaaa"
    if (n >= 4) {
      std::memcpy(&lo, run, 4);
      std::memcpy(&hi, end - 4, 4);
    } else if (n > 0) {
      lo = 0x61616100U | static_cast<unsigned char>(run[0]);
      hi = 0x61610000U | static_cast<std::uint32_t>(static_cast<unsigned char>(run[n / 2])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(end[-1])) << 8;
    }
    w = static_cast<std::uint64_t>(hi) << 32 | lo;
    if (!may_escape(w)) return copy(p, s);
  } else {
    for (; end - q > 8; q += 8) {
      std::memcpy(&w, q, 8);
      if (may_escape(w)) break;
    }
    if (end - q <= 8) {
      std::memcpy(&w, end - 8, 8);
      if (!may_escape(w)) return copy(p, s);
    }
  }
  // Data from a legacy database or typed by users: Latin-1 bytes, control characters.
  std::string repaired;
  if (!fits_xml_text(s)) {
    repaired = xml_text(s);
    run = q = repaired.data();
    end = run + repaired.size();
  }
  for (; q != end; ++q) {
    const auto c = static_cast<unsigned char>(*q);
    if (!(kSpecial[c] & context)) continue;
    p = copy(p, std::string_view(run, static_cast<std::size_t>(q - run)));
    run = q + 1;
    switch (c) {
      case '&':
        std::memcpy(p, "&amp;", 5);
        p += 5;
        break;
      case '<':
        std::memcpy(p, "&lt;", 4);
        p += 4;
        break;
      case '>':
        std::memcpy(p, "&gt;", 4);
        p += 4;
        break;
      case '"':
        if (context == kValue) {
          std::memcpy(p, "&quot;", 6);
          p += 6;
        } else {
          *p++ = '"';
          quote_in_text_ = true;
        }
        break;
      default:  // tab, LF or CR, as two decimal digits
        *p++ = '&';
        *p++ = '#';
        *p++ = static_cast<char>('0' + c / 10);
        *p++ = static_cast<char>('0' + c % 10);
        *p++ = ';';
    }
  }
  return copy(p, std::string_view(run, static_cast<std::size_t>(end - run)));
}

void XmlWriter::escaped(std::string_view s, unsigned char context) {
  size_ = static_cast<std::size_t>(escape_to(reserve(6 * s.size()), s, context) - buf_.get());
}

void XmlWriter::declaration(std::string_view encoding) {
  constexpr std::string_view kStart = "<?xml version=\"1.0\" encoding=\"";
  char* p = reserve(kStart.size());
  std::memcpy(p, kStart.data(), kStart.size());
  size_ += kStart.size();
  escaped(encoding, kValue);
  std::memcpy(reserve(3), "\"?>", 3);
  size_ += 3;
}

void XmlWriter::too_deep() { throw std::logic_error("XML elements nested too deep"); }

void XmlWriter::nothing_open() { throw std::logic_error("XML close without an open element"); }

void XmlWriter::attribute(std::string_view name, std::string_view value) {
  if (!start_open_) throw std::logic_error("XML attribute " + std::string(name) + " after the element's content");
  char* p = reserve(name.size() + 3);
  *p++ = ' ';
  p = copy(p, name);
  *p++ = '=';
  *p++ = '"';
  size_ = static_cast<std::size_t>(p - buf_.get());
  escaped(value, kValue);
  *reserve(1) = '"';
  ++size_;
}

void XmlWriter::attribute(std::string_view name, long long value) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  attribute(name, std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

void XmlWriter::content(std::string_view text) {
  if (depth_ == 0) nothing_open();
  if (start_open_) {
    *reserve(1) = '>';
    ++size_;
    start_open_ = false;
  }
  escaped(text, kTextContext);
}

std::string XmlWriter::take() const {
  if (depth_ != 0) throw std::logic_error("XML text taken with " + std::to_string(depth_) + " elements open");
  return std::string(buf_.get(), size_);
}

}  // namespace kor
