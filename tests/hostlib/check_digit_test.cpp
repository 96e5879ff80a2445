#include "hostlib/check_digit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kor {
namespace {

// Whole access keys: the 44th digit is the check digit of the first 43.
// - 1318...1170: NFC-e key (model 65) shown as an example in public articles on how the
//   access key is built; its weighted sum is a multiple of 11 (remainder 0 → 0).
// - 4317...0146: NF-e key used as the worked example of the national taxpayer manual
//   (MOC 6.00) in public explanations of the calculation.
// - 3524...: keys built here by varying only cNF until the remainder was 1 (→ 0) and
//   10 (→ 1), cross-checked with an independent calculation in Python.
TEST(CheckDigitTest, AccessKeysCarryTheirCheckDigit) {
  const char* keys[] = {
      "13181017921427000125650010000000309887251170",
      "43171207364617000135550000000120141000120146",
      "35240112345678000199650010000001231100000030",
      "35240112345678000199650010000001231100000021",
  };
  for (const std::string key : keys)
    EXPECT_EQ(key[43] - '0', DigVerificadorNFCe(key.substr(0, 43), 9, false)) << key;
}

TEST(CheckDigitTest, RemaindersZeroAndOneGiveZero) {
  EXPECT_EQ(0, DigVerificadorNFCe("1318101792142700012565001000000030988725117", 9, true));
  EXPECT_EQ(1, DigVerificadorNFCe("3524011234567800019965001000000123110000003", 9, true));
  EXPECT_EQ(10, DigVerificadorNFCe("3524011234567800019965001000000123110000002", 9, true));
}

TEST(CheckDigitTest, WeightsCycleBackToTwoAfterTheHighest) {
  // "261533": 3·2 + 3·3 + 5·4 + 1·5 + 6·6 + 2·7 = 90, 90 mod 11 = 2 → 9 (no cycle yet).
  EXPECT_EQ(9, DigVerificadorNFCe("261533", 7));
  EXPECT_EQ(9, DigVerificadorNFCe("261533", 9));
  // "0123456789" from the right: weights 2..7,2,3,4,5 give 174 (→ 2); 2..9,2,3 give 202 (→ 7).
  EXPECT_EQ(2, DigVerificadorNFCe("0123456789", 7));
  EXPECT_EQ(7, DigVerificadorNFCe("0123456789", 9));
}

TEST(CheckDigitTest, RefusesWhatIsNotDigits) {
  EXPECT_THROW(DigVerificadorNFCe("", 9), std::invalid_argument);
  EXPECT_THROW(DigVerificadorNFCe("12 34", 9), std::invalid_argument);
  EXPECT_THROW(DigVerificadorNFCe("12a4", 9), std::invalid_argument);
  EXPECT_THROW(DigVerificadorNFCe("1234", 1), std::invalid_argument);
}

}  // namespace
}  // namespace kor
