/*
 * Tests gerarChaveAcessoNFCe, which assembles a 44-character key from fixed-width fields and a
 * final check digit, and validaNrLanc, which screens the numeric code placed in the key. The date
 * is fixed to kDec7, so the date field is stable. The tests cover field offsets and zero padding,
 * punctuation that is ignored, and the "*"-separated form returned when a piece does not fit. They
 * also check that codes the function draws itself pass the screen and differ between calls.
 */
#include "nfce/access_key.h"

#include <gtest/gtest.h>

#include <set>

#include "hostlib/check_digit.h"

namespace kor {
namespace {

const DateTime kDec7{2026, 12, 7, 10, 30, 0};

TEST(AccessKey, PlacesEachPieceAndTheCheckDigit) {
  std::string key = gerarChaveAcessoNFCe("35", "12345678000195", "001", "123", "1", "45", kDec7);
  ASSERT_EQ(44u, key.size()) << key;
  EXPECT_EQ("35", key.substr(0, 2));
  // The date gives a two-digit year then a month: December 2026 becomes 2612.
  EXPECT_EQ("2612", key.substr(2, 4));
  EXPECT_EQ("12345678000195", key.substr(6, 14));
  // The two characters at offset 20 are 65 whatever the arguments.
  EXPECT_EQ("65", key.substr(20, 2));
  EXPECT_EQ("001", key.substr(22, 3));
  // The number 123 is padded with zeros to 9 digits, and the code 45 to 8.
  EXPECT_EQ("000000123", key.substr(25, 9));
  EXPECT_EQ("1", key.substr(34, 1));
  EXPECT_EQ("00000045", key.substr(35, 8));
  // The final character is the check digit computed over the first 43.
  EXPECT_EQ(std::to_string(DigVerificadorNFCe(key.substr(0, 43), 9, false)), key.substr(43));
}

TEST(AccessKey, PunctuatedCnpjAndStateGiveTheSameKey) {
  EXPECT_EQ(gerarChaveAcessoNFCe("35", "12345678000195", "001", "123", "9", "45", kDec7),
            gerarChaveAcessoNFCe(" 35", "12.345.678/0001-95", "001", "123", "9", "45", kDec7));
}

// A two-digit series or a 13-digit identifier does not fit its width. The pieces are then joined
// with "*" and end in X, with no check digit.
TEST(AccessKey, MalformedPiecesGiveTheStarForm) {
  struct Case {
    const char *serie, *cnpj, *expected;
  } cases[] = {
      {"01", "12345678000195", "35*2612*12345678000195*65*01*000000123*1*00000045*X"},
      {"001", "1234567800019", "35*2612*1234567800019*65*001*000000123*1*00000045*X"},
  };
  for (auto& c : cases)
    EXPECT_EQ(c.expected, gerarChaveAcessoNFCe("35", c.cnpj, c.serie, "123", "1", "45", kDec7));
}

// Number and code must parse as whole integers: letters, empty text and a decimal point each
// throw.
TEST(AccessKey, NonIntegerNumberOrCodeRaises) {
  EXPECT_THROW(gerarChaveAcessoNFCe("35", "12345678000195", "001", "12a", "1", "45", kDec7), std::invalid_argument);
  EXPECT_THROW(gerarChaveAcessoNFCe("35", "12345678000195", "001", "", "1", "45", kDec7), std::invalid_argument);
  EXPECT_THROW(gerarChaveAcessoNFCe("35", "12345678000195", "001", "123", "1", "4.5", kDec7), std::invalid_argument);
}

TEST(AccessKey, CodeCheckRejectsSequencesAndTheNumberItself) {
  const long long forbidden[] = {0,        1234567,  11111111, 12345678, 22222222, 23456789, 33333333,
                                 34567890, 44444444, 45678901, 55555555, 56789012, 66666666, 67890123,
                                 77777777, 78901234, 88888888, 89012345, 90123456, 99999999};
  // Zero, a run of one repeated digit, and ascending runs are refused for any number.
  for (long long c : forbidden) EXPECT_FALSE(validaNrLanc(c, "5")) << c;
  EXPECT_FALSE(validaNrLanc(123, "123"));
  // The code is compared with the number's value, so the leading zeros of "00004567" do not help
  // 4567 pass.
  EXPECT_FALSE(validaNrLanc(4567, "00004567"));
  EXPECT_TRUE(validaNrLanc(124, "123"));
  EXPECT_TRUE(validaNrLanc(45, "123"));
}

TEST(AccessKey, DrawnCodesPassTheCheckAndVary) {
  std::set<std::string> codes;
  for (int i = 0; i < 200; ++i) {
    // A blank code makes the function draw one; the code is read back from offset 35.
    std::string key = gerarChaveAcessoNFCe("35", "12345678000195", "001", "1", "1", " ", kDec7);
    ASSERT_EQ(44u, key.size());
    long long code = std::stoll(key.substr(35, 8));
    EXPECT_TRUE(validaNrLanc(code, "1")) << code;
    EXPECT_LE(code, 99'999'998);
    codes.insert(key.substr(35, 8));
  }
  // Of 200 drawn codes, more than 190 must be distinct, so repeats are rare.
  EXPECT_GT(codes.size(), 190u);
}

}  // namespace
}  // namespace kor
