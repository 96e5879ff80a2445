/*
 * Splits an urlencoded body at '&' and each piece at its first '=', then decodes both parts with
 * cpp-httplib's URL decoder, turning '+' into a space. decode_form builds the map from the ordered
 * pieces.
 */
#include "form.h"

#include <httplib.h>

namespace kor::sandbox {

std::vector<std::pair<std::string, std::string>> decode_form_pieces(const std::string &body) {
  std::vector<std::pair<std::string, std::string>> pieces;
  size_t start = 0;
  // Using <= reads the piece after the last '&'. Empty pieces from "&&" or a trailing '&' are
  // skipped below.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string piece = body.substr(start, end - start);
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      std::string name = httplib::detail::decode_url(piece.substr(0, eq), true);
      // A piece without '=' is a name with an empty value, so "a&b=1" gives ("a","") and
      // ("b","1").
      std::string value =
          eq == std::string::npos ? "" : httplib::detail::decode_url(piece.substr(eq + 1), true);
      pieces.emplace_back(std::move(name), std::move(value));
    }
    start = end + 1;
  }
  return pieces;
}

std::string form_field(const std::map<std::string, std::string> &form, const char *name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

std::map<std::string, std::string> decode_form(const std::string &body) {
  std::map<std::string, std::string> fields;
  // emplace leaves an existing key alone, so the first of repeated names wins.
  for (auto &[name, value] : decode_form_pieces(body)) fields.emplace(std::move(name), std::move(value));
  return fields;
}

}  // namespace kor::sandbox
