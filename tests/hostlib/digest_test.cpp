#include "hostlib/digest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kor {
namespace {

TEST(DigestTest, Sha1HexInEitherCase) {
  EXPECT_EQ("A9993E364706816ABA3E25717850C26C9CD0D89D", SHA1("abc"));
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", SHA1("abc", HexCase::lower));
  EXPECT_EQ("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", SHA1(""));
}

TEST(DigestTest, Sha1BytesInBase64) {
  // The form of hashCSRT: Base64 of the 20-byte digest.
  const auto md = sha1_bytes("abc");
  EXPECT_EQ(20u, md.size());
  EXPECT_EQ("qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", encodeBase64(md));
}

TEST(DigestTest, Base64KnownVectorsBothWays) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(coded, encodeBase64(plain)) << plain;
    EXPECT_EQ(plain, decodeBase64(coded)) << coded;
  }
}

TEST(DigestTest, Base64RoundTripOfEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (size_t n : {0u, 1u, 2u, 3u, 255u, 256u})
    EXPECT_EQ(bytes.substr(0, n), decodeBase64(encodeBase64(bytes.substr(0, n)))) << n;
}

TEST(DigestTest, DecodeBase64IgnoresLineBreaksAndMissingPadding) {
  EXPECT_EQ("foobar", decodeBase64("Zm9v\r\nYmFy\n"));
  EXPECT_EQ("f", decodeBase64("Zg"));
  EXPECT_EQ("fo", decodeBase64("Zm8"));
}

TEST(DigestTest, DecodeBase64RefusesWhatIsNotBase64) {
  for (const char* text : {"Zm9v!", "Z", "Zg=a", "Zg===", "Zm9vY", "ção="})
    EXPECT_THROW(decodeBase64(text), std::invalid_argument) << text;
}

}  // namespace
}  // namespace kor
