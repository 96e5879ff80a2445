#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kor::sandbox {

// application/x-www-form-urlencoded body: pieces split at "&", name and value at
// the first "=", then "+" is a space and %XX a byte. In the order they came, repeats kept.
std::vector<std::pair<std::string, std::string>> decode_form_pieces(const std::string &body);

// The value of a field; empty when the form has none.
std::string form_field(const std::map<std::string, std::string> &form, const char *name);

// The same as a map: a repeated name keeps its first value.
std::map<std::string, std::string> decode_form(const std::string &body);

}  // namespace kor::sandbox
