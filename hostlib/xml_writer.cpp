#include "hostlib/xml_writer.h"

#include <array>
#include <charconv>
#include <stdexcept>

#include "hostlib/rounding.h"

namespace kor {
namespace {

// Bytes that text (kText) or an attribute value (kValue) cannot hold as they are.
constexpr unsigned char kText = 1, kValue = 2;

constexpr std::array<unsigned char, 256> special_bytes() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 32; ++c) t[c] = c == '\t' || c == '\n' || c == '\r' ? kValue : kText | kValue;
  t['&'] = kText | kValue;
  t['<'] = kText | kValue;
  t['>'] = kText;
  t['"'] = kText | kValue;  // text keeps it, only noting that it was there
  return t;
}
constexpr std::array<unsigned char, 256> kSpecial = special_bytes();

// Appends `s` escaped for the context `mask`; returns whether a double quote was in it.
bool append_escaped(std::string& out, std::string_view s, unsigned char mask) {
  bool quote = false;
  const char* run = s.data();
  const char* const end = run + s.size();
  for (const char* p = run; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!(kSpecial[c] & mask)) continue;
    out.append(run, static_cast<std::size_t>(p - run));
    run = p + 1;
    switch (c) {
      case 0:
        return quote;  // the text ends at a NUL
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        quote = true;
        if (mask == kValue)
          out += "&quot;";
        else
          out += '"';
        break;
      default: {  // a control character, as two decimal digits
        const char ref[] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';'};
        out.append(ref, sizeof ref);
      }
    }
  }
  out.append(run, static_cast<std::size_t>(end - run));
  return quote;
}

}  // namespace

void XmlWriter::escaped_text(std::string_view text) {
  if (append_escaped(out_, text, kText)) quote_in_text_ = true;
}

void XmlWriter::escaped_value(std::string_view value) { append_escaped(out_, value, kValue); }

void XmlWriter::declaration(std::string_view encoding) {
  out_ += "<?xml version=\"1.0\" encoding=\"";
  escaped_value(encoding);
  out_ += "\"?>";
}

void XmlWriter::open(std::string_view name) {
  if (depth_ == kMaxDepth) throw std::logic_error("XML elements nested too deep");
  end_start_tag();
  out_ += '<';
  out_ += name;
  open_[depth_++] = name;
  start_open_ = true;
}

void XmlWriter::attribute(std::string_view name, std::string_view value) {
  if (!start_open_) throw std::logic_error("XML attribute " + std::string(name) + " after the element's content");
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  escaped_value(value);
  out_ += '"';
}

void XmlWriter::attribute(std::string_view name, long long value) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  attribute(name, std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

void XmlWriter::close() {
  if (depth_ == 0) throw std::logic_error("XML close without an open element");
  const std::string_view name = open_[--depth_];
  if (start_open_) {
    out_ += "/>";
    start_open_ = false;
  } else {
    end(name);
  }
}

void XmlWriter::element(std::string_view name, std::string_view text) {
  start(name);
  escaped_text(text);
  end(name);
}

void XmlWriter::element(std::string_view name, double v, int decimals) {
  start(name);
  AppendDecimal(out_, v, decimals);
  end(name);
}

std::string XmlWriter::take() {
  if (depth_ != 0) throw std::logic_error("XML text taken with " + std::to_string(depth_) + " elements open");
  return std::move(out_);
}

}  // namespace kor
