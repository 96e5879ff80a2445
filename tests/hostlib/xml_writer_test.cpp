// The writer against pugixml's raw UTF-8 save of the same tree, which is what documents were
// written with before, and against a conforming parser: every byte in text and in attribute
// values, invalid UTF-8, random trees, and the misuse it refuses.
#include "hostlib/xml_writer.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostlib/rounding.h"
#include "hostlib/text.h"
#include "support/xml_read.h"

namespace kor {
namespace {

std::string pugi_raw(const pugi::xml_document& doc) {
  struct Out : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  } out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.text;
}

// <r a="value"><t>text</t></r> both ways: the writer gives pugixml's text of the repaired
// texts (a CR in text as a reference, where pugixml leaves it for a parser to read as LF),
// and libxml2 reads the repaired texts back.
void expect_same(const std::string& text, const std::string& value) {
  pugi::xml_document doc;
  pugi::xml_node r = doc.append_child("r");
  const std::string clean_value = xml_text(value), clean_text = xml_text(text);
  r.append_attribute("a").set_value(clean_value.data(), clean_value.size());
  r.append_child("t").text().set(clean_text.data(), clean_text.size());
  std::string expected;
  for (char c : pugi_raw(doc)) c == '\r' ? expected += "&#13;" : expected += c;

  XmlWriter w;
  w.open("r");
  w.attribute("a", value);
  w.element("t", text);
  w.close();
  ASSERT_EQ(w.text(), expected) << "text/value of " << text.size() << " bytes, first "
                                << (text.empty() ? -1 : static_cast<unsigned char>(text[0]));
  const std::string xml(w.text());
  ASSERT_EQ(test::xml_values(xml, "r/t"), std::vector<std::string>{clean_text}) << xml;
  ASSERT_EQ(test::xml_values(xml, "r/@a"), std::vector<std::string>{clean_value}) << xml;
}

TEST(XmlWriter, EveryByteEscapedAsPugixmlDoes) {
  for (int c = 0; c < 256; ++c) {
    const std::string s = std::string("a") + static_cast<char>(c) + "b";
    expect_same(s, s);
  }
  // Spot checks of the rules, spelled out.
  XmlWriter w;
  w.open("x");
  w.attribute("v", "a&b<c>d\"e'f\tg\rh\x01i");
  w.element("t", "a&b<c>d\"e'f\tg\rh\x01i");
  w.close();
  EXPECT_EQ(w.text(), "<x v=\"a&amp;b&lt;c>d&quot;e'f&#09;g&#13;hi\"><t>a&amp;b&lt;c&gt;d\"e'f\tg&#13;hi</t></x>");
}

// What a parser reads back from each byte between two letters, in text and in a value:
// control characters (NUL, DEL and C1 included) dropped, tab, LF and CR kept, a byte that
// is not valid UTF-8 read as the Latin-1 character it is.
TEST(XmlWriter, EveryByteReadsBackAsTheSameCharacterOrNone) {
  for (int c = 0; c < 256; ++c) {
    std::string expected = "a";
    if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F)) {
      expected += static_cast<char>(c);
    } else if (c >= 0xA0) {
      expected += static_cast<char>(0xC0 | (c >> 6));
      expected += static_cast<char>(0x80 | (c & 0x3F));
    }
    expected += "b";
    XmlWriter w;
    w.open("r");
    w.attribute("a", std::string("a") + static_cast<char>(c) + "b");
    w.element("t", std::string("a") + static_cast<char>(c) + "b");
    w.close();
    const std::string xml(w.text());
    EXPECT_EQ(test::xml_values(xml, "r/t"), std::vector<std::string>{expected}) << "byte " << c;
    EXPECT_EQ(test::xml_values(xml, "r/@a"), std::vector<std::string>{expected}) << "byte " << c;
  }
}

TEST(XmlWriter, InvalidUtf8IsRepairedAsLatin1) {
  using namespace std::literals;
  struct Case {
    std::string_view in;
    const char* read_back;
  };
  const Case cases[] = {
      {"P\xe3o de queijo"sv, "P\xc3\xa3o de queijo"},  // a legacy Latin-1 text
      {"P\xc3\xa3o"sv, "P\xc3\xa3o"},                   // valid UTF-8 unchanged
      {"x\xc3"sv, "x\xc3\x83"},                          // a sequence cut at the end
      {"\xc3("sv, "\xc3\x83("},                          // a lead byte without its continuation
      {"\xc0\xaf"sv, "\xc3\x80\xc2\xaf"},                // an overlong form
      {"\xed\xa0\x80"sv, "\xc3\xad\xc2\xa0"},          // a surrogate: 0x80 is a C1 control, dropped
      {"\xf4\x90\x80\x80"sv, "\xc3\xb4"},              // above U+10FFFF
      {"\xe2\x82\xac \xf0\x9f\x98\x80"sv, "\xe2\x82\xac \xf0\x9f\x98\x80"},  // euro sign, an emoji
      {"a\xef\xbf\xbe\xef\xbf\xbf" "b"sv, "ab"},      // U+FFFE and U+FFFF are not characters
      {"a\0b&\x1b<"sv, "ab&<"},                          // NUL no longer ends the text
  };
  for (const auto& c : cases) {
    XmlWriter w;
    w.open("r");
    w.attribute("a", c.in);
    w.element("t", c.in);
    w.close();
    const std::string xml(w.text());
    EXPECT_EQ(test::xml_values(xml, "r/t"), std::vector<std::string>{c.read_back}) << xml;
    EXPECT_EQ(test::xml_values(xml, "r/@a"), std::vector<std::string>{c.read_back}) << xml;
  }
}

TEST(XmlWriter, RandomTextsAndValuesAsPugixml) {
  std::mt19937 rng(94000);
  const std::string alphabet = "ab &<>\"'\t\n\r\x01\x1f\x7f\xc3\xa3\xff=x";
  for (int i = 0; i < 3000; ++i) {
    std::string text, value;
    for (int n = static_cast<int>(rng() % 24); n > 0; --n) text += alphabet[rng() % alphabet.size()];
    for (int n = static_cast<int>(rng() % 24); n > 0; --n) value += alphabet[rng() % alphabet.size()];
    if (i % 100 == 0) text.insert(text.size() / 2, 1, '\0');  // dropped like any control character
    expect_same(text, value);
  }
}

// Long texts are skipped a word at a time until a byte may need escaping: every byte at
// every place of a long plain text, UTF-8 around it.
TEST(XmlWriter, OneByteAnywhereInALongText) {
  const std::string plain = "Refrigerante lata 350 ml P\xc3\xa3o de queijo 1";
  for (int c = 0; c < 256; ++c) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      std::string s = plain;
      s.insert(at, 1, static_cast<char>(c));
      expect_same(s, s);
    }
  }
}

// Random trees: nested, empty and text elements, attributes, numbers.
TEST(XmlWriter, RandomTreesAsPugixml) {
  std::mt19937 rng(4);
  static const char* const kNames[] = {"NFe", "infNFe", "det", "prod", "ICMS", "PIS", "vBC", "xNome"};
  static const char* const kTexts[] = {"", "SEM GTIN", "P\xc3\xa3o & \"Queijo\" <G>", " ", "a\nb"};
  for (int round = 0; round < 300; ++round) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    XmlWriter w;
    w.declaration();
    std::vector<pugi::xml_node> stack = {doc};
    for (int step = 0; step < 60; ++step) {
      const unsigned action = rng() % 6;
      const char* name = kNames[rng() % 8];
      if (action == 0 && stack.size() < 10) {
        stack.push_back(stack.back().append_child(name));
        w.open(name);
        if (rng() % 2) {
          stack.back().append_attribute("nItem").set_value(static_cast<int>(step));
          w.attribute("nItem", step);
        }
      } else if (action == 1 && stack.size() > 1) {
        stack.pop_back();
        w.close();
      } else if (action == 2) {
        const double v = static_cast<double>(rng() % 100000) / 100 - 300;
        stack.back().append_child(name).text().set(FormatDecimal(v, 2).c_str());
        w.element(name, v, 2);
      } else {
        const char* text = kTexts[rng() % 5];
        stack.back().append_child(name).text().set(text);
        w.element(name, text);
      }
    }
    while (w.depth() > 0) w.close();
    ASSERT_EQ(w.take(), pugi_raw(doc)) << "round " << round;
  }
}

TEST(XmlWriter, FixedTextIsWrittenAsAnElementsText) {
  XmlWriter fixed, element;
  fixed.open("a");
  fixed.fixed("cEAN", "SEM GTIN");
  fixed.fixed("vazio", "");
  fixed.close();
  element.open("a");
  element.element("cEAN", "SEM GTIN");
  element.element("vazio", "");
  element.close();
  EXPECT_EQ(fixed.text(), element.text());
  EXPECT_EQ(fixed.text(), "<a><cEAN>SEM GTIN</cEAN><vazio></vazio></a>");
}

TEST(XmlWriter, RefusesMisuse) {
  XmlWriter w;
  EXPECT_THROW(w.close(), std::logic_error);
  w.open("a");
  w.element("b", "x");
  EXPECT_THROW(w.attribute("late", "1"), std::logic_error);
  EXPECT_THROW(w.take(), std::logic_error);
  w.close();
  EXPECT_EQ(w.take(), "<a><b>x</b></a>");
  for (int i = 0; i < 32; ++i) w.open("d");
  EXPECT_THROW(w.open("d"), std::logic_error);
}

TEST(XmlWriter, NotesAQuoteInText) {
  XmlWriter w;
  w.open("a");
  w.attribute("v", "\"");
  w.element("b", "no quote");
  EXPECT_FALSE(w.quote_in_text());
  w.element("c", "xmlns=\"\"");
  EXPECT_TRUE(w.quote_in_text());
}

}  // namespace
}  // namespace kor
