#include "hostlib/check_digit.h"

#include <stdexcept>
#include <string>

namespace kor {

int DigVerificadorNFCe(std::string_view digits, int maxWeight, bool return_remainder) {
  if (maxWeight < 2)
    throw std::invalid_argument("check digit: the highest weight must be at least 2, not " +
                                std::to_string(maxWeight));
  if (digits.empty()) throw std::invalid_argument("check digit of an empty text");
  long sum = 0;
  int weight = 2;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it < '0' || *it > '9')
      throw std::invalid_argument("check digit: '" + std::string(digits) +
                                  "' holds a character that is not a digit");
    sum += (*it - '0') * weight;
    weight = weight == maxWeight ? 2 : weight + 1;
  }
  const int r = static_cast<int>(sum % 11);
  if (return_remainder) return r;
  return r < 2 ? 0 : 11 - r;
}

}  // namespace kor
