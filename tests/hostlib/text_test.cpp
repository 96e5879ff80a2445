/*
 * Tests the string helpers case by case, using tables of inputs and expected outputs. The inputs
 * mix plain ASCII, multi-byte UTF-8 and byte sequences that are not valid UTF-8. Each failed
 * expectation streams its input, so a broken case names itself. The fits_xml_text test ties two
 * functions together: it must report true exactly when xml_text would return its input unchanged.
 */
#include "hostlib/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor {
namespace {

struct TextCase {
  std::string in, out;
};

// Only the ASCII digits 0 to 9 survive, in their original order. The formatted
// "12.345.678/0001-95" loses its punctuation and leaves 14 digits.
TEST(TextTest, SoNumerosStrKeepsDigitsInOrder) {
  const TextCase cases[] = {{"12.345.678/0001-95", "12345678000195"},
                            {"a1b2c3", "123"},
                            {"sem digitos", ""},
                            {"", ""},
                            {"１２", ""}};  // full-width digits are not ASCII digits
  for (const auto& c : cases) EXPECT_EQ(c.out, SoNumerosStr(c.in)) << c.in;
}

TEST(TextTest, EmptyStringIsTrueOnlyForBlankText) {
  // Blank means made only of spaces, tabs, CR and LF, or empty. A single "0", a dot or one
  // non-ASCII letter makes the text non-blank.
  for (const char* blank : {"", " ", "   ", "\t\r\n "}) EXPECT_TRUE(EmptyString(blank)) << '"' << blank << '"';
  for (const char* text : {"0", " x ", "\t.", "ç"}) EXPECT_FALSE(EmptyString(text)) << text;
}

TEST(TextTest, AjustaZeroFillsToWidthAndNeverCuts) {
  struct Case {
    const char* in;
    int width;
    const char* out;
  };
  // Padding works from a character count. "ção" has 3 characters, so 2 zeros reach width 5, and
  // "12" gets 3. A text at or beyond the width, or a width of zero or less, comes back unchanged.
  const Case cases[] = {{"12", 5, "00012"},    {"000", 3, "000"}, {"12345", 3, "12345"},
                        {"", 3, "000"},        {"7", 0, "7"},     {"7", -2, "7"},
                        {"ção", 5, "00ção"}};  // width in characters, not bytes
  for (const auto& c : cases) EXPECT_EQ(c.out, Ajusta(c.in, c.width)) << c.in << " / " << c.width;
}

TEST(TextTest, ReplicateRepeatsTheText) {
  EXPECT_EQ(std::string(57, '='), Replicate("=", 57));
  EXPECT_EQ("ababab", Replicate("ab", 3));
  // A count of zero or below yields an empty string rather than an error.
  EXPECT_EQ("", Replicate("x", 0));
  EXPECT_EQ("", Replicate("x", -1));
}

TEST(TextTest, RemoveAcentosMakesPortugueseAndSpanishLettersPlain) {
  // Only accented Latin letters and the ordinal signs º and ª change. A combining accent is
  // dropped outright. Letters with no plain form, symbols, ASCII and bytes that are not valid
  // UTF-8 are copied through.
  const TextCase cases[] = {
      {"Ação", "Acao"},
      {"São Paulo", "Sao Paulo"},
      {"ÁÀÂÃÄÅ áàâãäå", "AAAAAA aaaaaa"},
      {"ÉÈÊË éèêë", "EEEE eeee"},
      {"ÍÌÎÏ íìîï", "IIII iiii"},
      {"ÓÒÔÕÖ óòôõö", "OOOOO ooooo"},
      {"ÚÙÛÜ úùûü", "UUUU uuuu"},
      {"Ç ç Ñ ñ Ý ý ÿ", "C c N n Y y y"},
      {"Nº 12, 1ª via", "No 12, 1a via"},
      {"cafe\xCC\x81", "cafe"},                   // decomposed é: e + combining acute
      {"€ ß Æ Ø ✓ 😀", "€ ß Æ Ø ✓ 😀"},           // not accented letters: kept
      {"R$ 10,00 <x>&amp;", "R$ 10,00 <x>&amp;"},  // ASCII untouched
      {"a\xE9z", "a\xE9z"},                       // invalid UTF-8 passes as it is
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, RemoveAcentos(c.in)) << c.in;
}

TEST(TextTest, RemoveZerosEsqStrRemovesOnlyLeadingZeros) {
  // Only the zeros before the first other character go. An all-zero text becomes empty, not "0",
  // and zeros after a letter stay.
  const TextCase cases[] = {{"000001", "1"}, {"100", "100"}, {"000", ""}, {"", ""}, {"0a0", "a0"}};
  for (const auto& c : cases) EXPECT_EQ(c.out, RemoveZerosEsqStr(c.in)) << c.in;
}

TEST(TextTest, LineBreaksRemoved) {
  struct Case {
    const char* in;
    const char* sem_crlf;
    const char* sem_quebras;
  } cases[] = {
      {"a\r\nb", "ab", "ab"},
      {"a\rb\nc", "a\rb\nc", "abc"},    // lone CR and LF: only RemoveQuebras drops them
      {"\r\r\n\n", "", ""},             // a pair formed by removing the inner one goes too
      {"\n\r", "\n\r", ""},
      {"", "", ""},
  };
  // Each input is run through both functions. The "\n\r" case shows that LF followed by CR is not
  // a pair for RemoveCrLf, though RemoveQuebras drops both bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(RemoveCrLf(c.in), c.sem_crlf) << c.in;
    EXPECT_EQ(RemoveQuebras(c.in), c.sem_quebras) << c.in;
  }
}

TEST(TextTest, TrocaVirgPPtoReplacesEveryComma) {
  EXPECT_EQ("1.65", TrocaVirgPPto("1,65"));
  EXPECT_EQ("1.2.3", TrocaVirgPPto("1,2,3"));
  EXPECT_EQ("sem", TrocaVirgPPto("sem"));
}

TEST(TextTest, StrToHexWritesTwoUpperCaseDigitsPerByte) {
  // Each byte becomes two upper-case hex digits, so the output is twice as long as the input. The
  // NUL and 0xFF in the second case are written like any other byte because the std::string
  // carries its length.
  const TextCase cases[] = {
      {"2014-03-18T10:55:33-03:00", "323031342D30332D31385431303A35353A33332D30333A3030"},
      {std::string("\x00\xff\x0a", 3), "00FF0A"},
      {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(c.out, StrToHex(c.in)) << c.in;
}

TEST(TextTest, IifChoosesByCondition) {
  EXPECT_EQ(1, iif(true, 1, 2));
  EXPECT_EQ(2.5, iif(false, 1.0, 2.5));
  // Both branches are string literals, while the expected value is a std::string. In the later
  // calls the branches mix a std::string and a literal.
  EXPECT_EQ(std::string("b"), iif(false, "a", "b"));
  const std::string s = "texto";
  EXPECT_EQ("texto", iif(true, s, "outro"));
  EXPECT_EQ("outro", iif(false, s, "outro"));
}

TEST(TextTest, RemoveCaracterKeepsOnlyWhatXmlTextCanHold) {
  // The kept bytes are those an XML parser takes as characters: tab, LF, CR, printable ASCII, and
  // well-formed UTF-8 other than C1 controls, surrogates, U+FFFE and U+FFFF. A malformed or
  // forbidden sequence is dropped whole, not byte by byte.
  const TextCase cases[] = {
      {std::string("a\x01" "b\x1F" "c\x00" "d", 7), "abcd"},
      {"tab\tLF\nCR\r", "tab\tLF\nCR\r"},
      {"del\x7F", "del"},
      {"c1\xC2\x85", "c1"},               // U+0085, a C1 control
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},   // U+00A0 is text
      {"x\xEF\xBF\xBE\xEF\xBF\xBF", "x"},  // U+FFFE, U+FFFF
      {"lone\xC3", "lone"},               // truncated sequence
      {"over\xC0\xAF", "over"},           // overlong '/'
      {"sur\xED\xA0\x80", "sur"},         // a surrogate
      {"ção 😀 €", "ção 😀 €"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, RemoveCaracter(c.in)) << c.in;
}

TEST(TextTest, Utf8ToAnsiKeepsUtf8AndReadsStrayBytesAsLatin1) {
  // Unlike RemoveCaracter, a byte that does not start valid UTF-8 is kept and re-encoded as its
  // Latin-1 character, so 0xE7 becomes the two bytes of ç. Valid UTF-8 stays as it is, even next
  // to such bytes.
  const TextCase cases[] = {
      {"ação", "ação"},
      {"a\xE7\xE3o", "ação"},     // Latin-1 text
      {"ç\xE7", "çç"},            // mixed
      {"\x80", "\xC2\x80"},
      {"fim\xC3", "fimÃ"},        // a truncated sequence: its byte as Latin-1
      {"plain ASCII", "plain ASCII"},
      {"😀", "😀"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, Utf8ToAnsi(c.in)) << c.in;
}

// The writer skips the repair of a text fits_xml_text accepts: it must accept exactly the
// texts the repair leaves as they are.
TEST(TextTest, FitsXmlTextIsTrueExactlyWhenTheRepairChangesNothing) {
  std::vector<std::string> texts = {"", "ação", "a\xE7\xE3o", "tab\tLF\nCR\r", "x\xEF\xBF\xBE", "sur\xED\xA0\x80",
                                    "\xF0\x9F\x98\x80", "\xF4\x90\x80\x80", "nbsp\xC2\xA0", "c1\xC2\x85"};
  // Each of the 256 byte values is added after an "a". This covers every ASCII control,
  // continuation bytes with no lead, and lead bytes with nothing after them.
  for (int c = 0; c < 256; ++c) texts.push_back(std::string("a") + static_cast<char>(c));
  // The equality must hold both ways: a true answer for a text xml_text would change, or a false
  // one for a text it leaves alone, fails.
  for (const auto& t : texts) EXPECT_EQ(fits_xml_text(t), xml_text(t) == t) << t;
  EXPECT_EQ(xml_text("a\xE7\x01\xC2\x85o"), "aço");  // Latin-1 repaired, controls dropped
}

TEST(TextTest, Utf8LengthCountsCharacters) {
  const std::pair<const char*, size_t> cases[] = {
      {"", 0}, {"abc", 3}, {"ação", 4}, {"😀", 1}, {"\xE9", 1}, {"é\xE9z", 3}};
  for (const auto& [text, n] : cases) EXPECT_EQ(n, utf8_length(text)) << text;
}

TEST(TextTest, Utf8SubstrCutsByCharacters) {
  // Start and length count characters. A start past the end, or a length of zero, gives an empty
  // string, and a length past the end is clipped.
  EXPECT_EQ("çã", utf8_substr("ação", 1, 2));
  EXPECT_EQ("o", utf8_substr("ação", 3));
  EXPECT_EQ("ação", utf8_substr("ação", 0, 99));
  EXPECT_EQ("", utf8_substr("ação", 10, 2));
  EXPECT_EQ("", utf8_substr("ação", 1, 0));

  // A reason cut to 52 characters keeps whole characters.
  std::string reason;
  for (int i = 0; i < 60; ++i) reason += "é";
  const auto cut = utf8_substr(reason, 0, 52);
  EXPECT_EQ(52u, utf8_length(cut));
  // Each é is two bytes, so 52 whole characters take exactly 104 bytes.
  EXPECT_EQ(104u, cut.size());
}

}  // namespace
}  // namespace kor
