#pragma once

#include <string>

namespace kor::sandbox {

// Base64 on one line, as the providers and signatures write it.
std::string base64_encode(const std::string &bytes);

// ISO-8859-1 bytes of a UTF-8 text, what the Chilean documents are read and signed in;
// a character outside Latin-1 becomes "?".
std::string latin1_from_utf8(const std::string &utf8);

bool all_digits(const std::string &s);  // non-empty, 0-9 only

}  // namespace kor::sandbox
