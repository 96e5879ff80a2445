// The writer against pugixml's raw UTF-8 save of the same tree, which is what documents were
// written with before: every byte in text and in attribute values, random trees, and the
// misuse it refuses.
#include "hostlib/xml_writer.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostlib/rounding.h"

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

// <r a="value"><t>text</t></r> both ways.
void expect_same(const std::string& text, const std::string& value) {
  pugi::xml_document doc;
  pugi::xml_node r = doc.append_child("r");
  r.append_attribute("a").set_value(value.data(), value.size());
  r.append_child("t").text().set(text.data(), text.size());

  XmlWriter w;
  w.open("r");
  w.attribute("a", value);
  w.element("t", text);
  w.close();
  ASSERT_EQ(w.text(), pugi_raw(doc)) << "text/value of " << text.size() << " bytes, first "
                                     << (text.empty() ? -1 : static_cast<unsigned char>(text[0]));
}

TEST(XmlWriter, EveryByteEscapedAsPugixmlDoes) {
  for (int c = 0; c < 256; ++c) {
    const std::string s = std::string("a") + static_cast<char>(c) + "b";
    expect_same(s, s);
  }
  // Spot checks of the rules, spelled out.
  XmlWriter w;
  w.open("x");
  w.attribute("v", "a&b<c>d\"e'f\tg");
  w.element("t", "a&b<c>d\"e'f\tg\x01h");
  w.close();
  EXPECT_EQ(w.text(), "<x v=\"a&amp;b&lt;c>d&quot;e'f&#09;g\"><t>a&amp;b&lt;c&gt;d\"e'f\tg&#01;h</t></x>");
}

TEST(XmlWriter, RandomTextsAndValuesAsPugixml) {
  std::mt19937 rng(94000);
  const std::string alphabet = "ab &<>\"'\t\n\r\x01\x1f\x7f\xc3\xa3\xff=x";
  for (int i = 0; i < 3000; ++i) {
    std::string text, value;
    for (int n = static_cast<int>(rng() % 24); n > 0; --n) text += alphabet[rng() % alphabet.size()];
    for (int n = static_cast<int>(rng() % 24); n > 0; --n) value += alphabet[rng() % alphabet.size()];
    if (i % 100 == 0) text.insert(text.size() / 2, 1, '\0');  // pugixml's text ends there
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
