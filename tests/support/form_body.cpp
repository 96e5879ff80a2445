/*
 * Decodes one named value from a raw form body the way a standard form decoder would, so tests
 * check what a receiver reads rather than the exact bytes sent.
 */
#include "support/form_body.h"

#include <curl/curl.h>

namespace kor::test {

std::string form_value(const std::string& body, const std::string& name) {
  size_t start = 0;
  // The "<=" still checks an empty last piece (an empty body or a trailing "&"); once the last
  // piece is read, start passes size() and the loop ends. A piece without "=" is compared whole
  // and gives "".
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string piece = body.substr(start, end - start);
    start = end + 1;
    const auto eq = piece.find('=');
    if (piece.substr(0, eq) != name) continue;
    std::string value = eq == std::string::npos ? "" : piece.substr(eq + 1);
    // '+' becomes a space before unescaping, so "%2B" still decodes to '+': "a+b%2B" gives "a b+".
    for (char& c : value)
      if (c == '+') c = ' ';
    int len = 0;
    char* raw = curl_easy_unescape(nullptr, value.data(), static_cast<int>(value.size()), &len);
    std::string out(raw, static_cast<size_t>(len));
    curl_free(raw);
    return out;
  }
  return "<absent>";
}

}  // namespace kor::test
