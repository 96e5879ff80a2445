// The sandbox's form decoder: any body decodes without a crash, and pieces encoded as a
// client encodes them come back as they were, the first of a repeated name winning.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "tools/gateway-sandbox/form.h"

namespace {

// Letters and digits as they are, a space as "+" or "%20", any other byte as %XX.
std::string encode(std::string_view text, bool plus_for_space) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ' && plus_for_space) {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  (void)kor::sandbox::decode_form(input);

  // The input as NUL-separated names and values.
  std::vector<std::string> parts{std::string()};
  for (char c : input) {
    if (c == '\0')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  std::map<std::string, std::string> sent;
  std::string body;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) continue;
    sent.emplace(parts[i], parts[i + 1]);
    if (!body.empty()) body += '&';
    body += encode(parts[i], i % 4 == 0) + "=" + encode(parts[i + 1], i % 4 != 0);
  }
  const auto got = kor::sandbox::decode_form(body);
  for (const auto& [name, value] : sent) {
    const auto it = got.find(name);
    KOR_FUZZ_CHECK(it != got.end());
    KOR_FUZZ_CHECK(it->second == value);
  }
  return 0;
}
