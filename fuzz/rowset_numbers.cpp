// Number reading from database texts: any text reads as a number or fails cleanly (no
// undefined behaviour), the fast path agrees with the general conversion, and a whole
// number is the exact value of the text.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "fuzz/check.h"
#include "hostlib/rowset.h"

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return s;
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // parse_number against the standard conversion of the same trimmed text.
  const auto parsed = kor::parse_number(text);
  const std::string_view t = trimmed(text);
  double expected = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), expected);
  const bool valid = !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
  // Every number the conversion reads is read the same; a text it refuses is refused (an
  // infinity or NaN may be refused as well).
  if (parsed) KOR_FUZZ_CHECK(valid && same(*parsed, expected));
  if (!parsed) KOR_FUZZ_CHECK(!valid || !std::isfinite(expected));

  // The rowset's typed reads of the same text in a cell.
  kor::Rowset rows = kor::Rowset::table({"V"}, {{text.c_str()}});
  rows.first();
  const std::string cell = text.substr(0, text.find('\0'));  // a C string cell ends at NUL
  try {
    const double v = rows.number("V");
    if (!cell.empty()) {
      const auto p = kor::parse_number(cell);
      KOR_FUZZ_CHECK(p && same(*p, v));
    }
  } catch (const std::invalid_argument&) {
    KOR_FUZZ_CHECK(!kor::parse_number(cell));
  }
  try {
    const long long v = rows.integer("V");
    if (!cell.empty()) {
      const auto whole = kor::parse_integer(cell);
      const auto d = kor::parse_number(cell);
      KOR_FUZZ_CHECK((whole && *whole == v) || (d && *d == static_cast<double>(v)));
    }
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
  try {
    (void)rows.datetime("V");
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
