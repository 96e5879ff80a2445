// Check digits of the host library.
#pragma once

#include <string_view>

namespace kor {

// Modulo-11 check digit of the NF-e access key (and of other keys built the same way):
// the digits are weighted 2, 3, ... maxWeight from the right, cycling back to 2; with r the
// weighted sum modulo 11, the digit is 0 when r is 0 or 1, else 11 − r. When
// `return_remainder` is true the function gives r itself instead.
// Throws std::invalid_argument for an empty text, a character that is not a digit, or
// maxWeight < 2.
int DigVerificadorNFCe(std::string_view digits, int maxWeight = 9, bool return_remainder = false);

}  // namespace kor
