// XmlWriter: a forward-only XML text writer, for documents built in document order.
//
// Documents are built with this writer rather than with the pugixml DOM: the build writes
// every element once, in order, and never goes back to one, while building and then saving
// a DOM costs three to four times a whole document's time budget. Answers (signed documents,
// the gateway's and the authority's) are still read with pugixml.
//
// The text is byte for byte what pugixml's raw, UTF-8 save of the same tree gives: text
// escapes & < > and control characters other than tab, LF and CR; attribute values escape
// & < " and every control character (as &#NN;); a text or value ends at a NUL byte; an
// element with no content closes as <name/>, one with a text (even empty) as
// <name>text</name>. Bytes are not checked or converted: the caller gives UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kor {

class XmlWriter {
 public:
  explicit XmlWriter(std::size_t capacity = 0) { out_.reserve(capacity); }

  // <?xml version="1.0" encoding="..."?>
  void declaration(std::string_view encoding = "UTF-8");

  // Starts an element inside the current one. `name` is kept until close(), so it must
  // outlive the element (element names are literals).
  void open(std::string_view name);
  // An attribute of the element just opened; throws std::logic_error after content.
  void attribute(std::string_view name, std::string_view value);
  void attribute(std::string_view name, long long value);
  // Ends the innermost open element; throws std::logic_error when none is open.
  void close();

  // <name>text</name>, the text escaped.
  void element(std::string_view name, std::string_view text);
  // <name>FormatDecimal(v, decimals)</name>.
  void element(std::string_view name, double v, int decimals);

  // Elements open (not yet closed).
  std::size_t depth() const { return depth_; }
  // True once a text held a double quote: text leaves it as it is, so only then can the
  // document's text contain a quoted sequence such as xmlns="".
  bool quote_in_text() const { return quote_in_text_; }

  const std::string& text() const { return out_; }
  // The text, moved out; throws std::logic_error while an element is open.
  std::string take();

 private:
  static constexpr std::size_t kMaxDepth = 32;

  void end_start_tag() {
    if (start_open_) {
      out_ += '>';
      start_open_ = false;
    }
  }
  void start(std::string_view name) {
    end_start_tag();
    out_ += '<';
    out_ += name;
    out_ += '>';
  }
  void end(std::string_view name) {
    out_ += "</";
    out_ += name;
    out_ += '>';
  }
  void escaped_text(std::string_view text);
  void escaped_value(std::string_view value);

  std::string out_;
  std::string_view open_[kMaxDepth];
  std::size_t depth_ = 0;
  bool start_open_ = false;  // "<name" written, its ">" not yet
  bool quote_in_text_ = false;
};

}  // namespace kor
