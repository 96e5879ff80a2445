#pragma once

#include <map>
#include <string>

namespace kor::sandbox {

// application/x-www-form-urlencoded body: pieces split at "&", name and value at
// the first "=", then "+" is a space and %XX a byte. A repeated name keeps its first
// value.
std::map<std::string, std::string> decode_form(const std::string &body);

}  // namespace kor::sandbox
