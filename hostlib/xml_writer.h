// XmlWriter: a forward-only XML text writer, for documents built in document order.
//
// Documents are built with this writer rather than with the pugixml DOM: the build writes
// every element once, in order, and never goes back to one, while building and then saving
// a DOM costs three to four times a whole document's time budget. Answers (signed documents,
// the gateway's and the authority's) are still read with pugixml.
//
// Whatever bytes a text or attribute value holds, the document is well-formed XML 1.0 and
// reads back as xml_text() of it (hostlib/text.h): Latin-1 bytes become UTF-8, and control
// characters other than tab, LF and CR, NUL included, are dropped. Otherwise the text is
// byte for byte what pugixml's raw, UTF-8 save of the same tree gives: text escapes & < >
// (and CR, which a parser would read as LF); attribute values escape & < " and tab, LF and
// CR (as &#NN;); an element with no content closes as <name/>, one with a text (even empty)
// as <name>text</name>.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "hostlib/rounding.h"

namespace kor {

class XmlWriter {
 public:
  explicit XmlWriter(std::size_t capacity = 256);

  // <?xml version="1.0" encoding="..."?>
  void declaration(std::string_view encoding = "UTF-8");

  // Starts an element inside the current one. `name` is kept until close(), so it must
  // outlive the element (element names are literals).
  void open(std::string_view name) {
    if (depth_ == kMaxDepth) too_deep();
    char* p = reserve(name.size() + 2);
    if (start_open_) *p++ = '>';
    *p++ = '<';
    p = copy(p, name);
    size_ = static_cast<std::size_t>(p - buf_.get());
    open_[depth_++] = name;
    start_open_ = true;
  }
  // An attribute of the element just opened; throws std::logic_error after content.
  void attribute(std::string_view name, std::string_view value);
  void attribute(std::string_view name, long long value);
  // Text content of the element just opened, after its attributes (an element holding an
  // attribute and a text); escaped as element() escapes it.
  void content(std::string_view text);
  // Ends the innermost open element; throws std::logic_error when none is open.
  void close() {
    if (depth_ == 0) nothing_open();
    const std::string_view name = open_[--depth_];
    char* p = reserve(name.size() + 3);
    if (start_open_) {
      *p++ = '/';
      *p++ = '>';
      start_open_ = false;
    } else {
      p = end(p, name);
    }
    size_ = static_cast<std::size_t>(p - buf_.get());
  }

  // <name>text</name>, the text escaped. Inline, so that a literal name's length is known
  // where it is copied: a document writes some fifty elements per item.
  void element(std::string_view name, std::string_view text) {
    char* p = start(reserve(2 * name.size() + 6 + 6 * text.size()), name);
    p = escape_to(p, text, kTextContext);
    size_ = static_cast<std::size_t>(end(p, name) - buf_.get());
  }
  // A text fixed in the code: a literal, checked when compiled to need no escaping or repair.
  struct Fixed {
    std::string_view text;
    consteval Fixed(const char* literal) : text(literal) {
      for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E || c == '&' ||
            c == '<' || c == '>' || c == '"')
          throw "a fixed text must be plain ASCII that needs no escaping";
    }
  };
  // <name>text</name> for a fixed text, copied as it is.
  void fixed(std::string_view name, Fixed text) {
    char* p = start(reserve(2 * name.size() + 6 + text.text.size()), name);
    p = copy(p, text.text);
    size_ = static_cast<std::size_t>(end(p, name) - buf_.get());
  }
  // <name>FormatDecimal(v, decimals)</name>; throws what FormatDecimal throws.
  void element(std::string_view name, double v, int decimals) {
    char* p = start(reserve(2 * name.size() + 6 + kDecimalTextMax), name);
    p += WriteDecimal(p, v, decimals);
    size_ = static_cast<std::size_t>(end(p, name) - buf_.get());
  }

  // Elements open (not yet closed).
  std::size_t depth() const { return depth_; }
  // True once a text held a double quote: text leaves it as it is, so only then can the
  // document's text contain a quoted sequence such as xmlns="".
  bool quote_in_text() const { return quote_in_text_; }

  std::string_view text() const { return {buf_.get(), size_}; }
  // The text as a string; throws std::logic_error while an element is open.
  std::string take() const;

 private:
  static constexpr std::size_t kMaxDepth = 32;
  static constexpr unsigned char kTextContext = 1, kValueContext = 2;  // escape_to's contexts

  [[noreturn]] static void too_deep();
  [[noreturn]] static void nothing_open();

  // Room for n more bytes.
  char* reserve(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return buf_.get() + size_;
  }
  void grow(std::size_t n);
  // Names and most texts are short: copied without a call for up to 16 bytes.
  static char* copy(char* p, std::string_view s) {
    const std::size_t n = s.size();
    if (n >= 8 && n <= 16) {
      std::memcpy(p, s.data(), 8);
      std::memcpy(p + n - 8, s.data() + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(p, s.data(), 4);
      std::memcpy(p + n - 4, s.data() + n - 4, 4);
    } else if (n >= 2 && n < 4) {
      std::memcpy(p, s.data(), 2);
      std::memcpy(p + n - 2, s.data() + n - 2, 2);
    } else if (n == 1) {
      *p = s[0];
    } else if (n > 16) {
      std::memcpy(p, s.data(), n);
    }
    return p + n;
  }
  // "<name>" at p, ending the start tag before it when one is open.
  char* start(char* p, std::string_view name) {
    if (start_open_) {
      *p++ = '>';
      start_open_ = false;
    }
    *p++ = '<';
    p = copy(p, name);
    *p++ = '>';
    return p;
  }
  // "</name>" at p.
  static char* end(char* p, std::string_view name) {
    *p++ = '<';
    *p++ = '/';
    p = copy(p, name);
    *p++ = '>';
    return p;
  }
  char* escape_to(char* p, std::string_view s, unsigned char context);
  void escaped(std::string_view s, unsigned char context);

  std::unique_ptr<char[]> buf_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::string_view open_[kMaxDepth];
  std::size_t depth_ = 0;
  bool start_open_ = false;  // "<name" written, its ">" not yet
  bool quote_in_text_ = false;
};

}  // namespace kor
