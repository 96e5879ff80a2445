/*
 * Holds a table of optional text cells under named columns with one current row, and reads its
 * cells as text, numbers, integers or date-times. The constructor upper-cases the column names and
 * chains their indices into fixed hash buckets (head_, next_), so a column is found by name
 * through one bucket. Each reader goes through cell(), which checks the current row and the column
 * index. A null or empty cell reads as 0 or as no value, and text that does not parse throws
 * BadCell naming the column.
 */
#include "hostlib/rowset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace kor {
namespace {

// Only ASCII a to z change; other bytes, UTF-8 included, are kept.
std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

// Lets checked_text return a reference for a null cell that outlives the call.
const std::string kEmpty;

char upper_char(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// [-]digits[.digits] with at most 19 digits worth less than 2^53: the digits and 10^decimals
// are exact doubles, so one division gives the nearest double, as from_chars does. Most
// stored numbers are this; false for anything else.
bool plain_decimal(std::string_view s, double& v) {
  const char* p = s.data();
  const char* const end = p + s.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  int count = 0, decimals = 0;
  const char* const first = p;
  for (; p != end && *p >= '0' && *p <= '9'; ++p, ++count) digits = digits * 10 + static_cast<unsigned>(*p - '0');
  // At least one integer digit is required; ".5" and other forms fall to from_chars.
  if (p == first) return false;
  if (p != end && *p == '.') {
    const char* const point = ++p;
    for (; p != end && *p >= '0' && *p <= '9'; ++p, ++count) digits = digits * 10 + static_cast<unsigned>(*p - '0');
    decimals = static_cast<int>(p - point);
    // A bare trailing point, as in "1.", is left to from_chars.
    if (decimals == 0) return false;
  }
  // The 19-digit limit keeps digits from overflowing 64 bits, and the 22-decimal limit keeps
  // kPow10 in range. For example, "12.34" gives 1234 / 100.
  if (p != end || count > 19 || decimals > 22 || digits > (std::uint64_t{1} << 53)) return false;
  const double whole = static_cast<double>(static_cast<std::int64_t>(digits));  // one instruction
  const double magnitude = decimals == 0 ? whole : whole / kPow10[decimals];
  v = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

std::optional<double> parse_number(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // from_chars takes no '+'. Only spaces are trimmed here, unlike parse_integer.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  if (plain_decimal(s, v)) return v;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The finiteness test turns "inf" and "nan", which from_chars accepts, into no value.
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

BadCell::BadCell(std::string column, std::string value, std::string expected)
    : std::invalid_argument("column " + column + ": '" + value + "' is not " + expected),
      column_(std::move(column)),
      value_(std::move(value)),
      expected_(std::move(expected)) {}

size_t Rowset::bucket(std::string_view name) {
  if (name.empty()) return 0;
  const auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(upper_char(name[i]))); };
  // Characters are upper-cased first, so "id" and "ID" both sum to 641 before the modulus.
  return (name.size() * 7 + at(0) * 3 + at(name.size() / 2) * 5 + at(name.size() - 1)) % kBuckets;
}

Rowset::Rowset(std::vector<std::string> columns, std::vector<std::vector<Cell>> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)) {
  upper_.reserve(columns_.size());
  for (auto& c : columns_) upper_.push_back(upper(c));
  head_.assign(kBuckets, -1);
  next_.assign(columns_.size(), -1);
  // Walking backwards and prepending leaves each chain in ascending index order. Among duplicate
  // names, column() returns the first one.
  for (size_t i = columns_.size(); i-- > 0;) {
    const size_t b = bucket(upper_[i]);
    next_[i] = head_[b];
    head_[b] = static_cast<int>(i);
  }
  // Rows are checked after the index is built, and a wrong width throws.
  for (auto& r : rows_)
    if (r.size() != columns_.size()) throw std::invalid_argument("rowset row width differs from its columns");
}

Rowset Rowset::table(std::initializer_list<const char*> columns,
                     std::initializer_list<std::initializer_list<const char*>> rows) {
  std::vector<std::string> cols(columns.begin(), columns.end());
  std::vector<std::vector<Cell>> data;
  for (auto& r : rows) {
    std::vector<Cell> row;
    // A nullptr entry becomes a null cell, which is different from "".
    for (auto* v : r) row.push_back(v ? Cell(v) : std::nullopt);
    data.push_back(std::move(row));
  }
  return Rowset(std::move(cols), std::move(data));
}

int Rowset::column(std::string_view name) const {
  if (head_.empty()) return -1;
  for (int i = head_[bucket(name)]; i >= 0; i = next_[static_cast<size_t>(i)])
    if (same_column_name(name, upper_[static_cast<size_t>(i)])) return i;
  return -1;
}

int Rowset::require(std::string_view name) const {
  int c = column(name);
  if (c < 0) throw std::out_of_range("column " + std::string(name) + " not found");
  return c;
}

const std::string* Rowset::cell(int col) const {
  // An empty rowset, or a position past the last row, throws.
  if (pos_ >= rows_.size()) throw std::out_of_range("rowset has no current row");
  if (col < 0 || size_t(col) >= columns_.size()) throw std::out_of_range("column index out of range");
  const auto& c = rows_[pos_][size_t(col)];
  return c ? &*c : nullptr;
}

void Rowset::bad_value(int col, const char* what) const {
  // Readers call this only after ruling out a null cell, so *cell(col) has a string.
  throw BadCell(columns_[size_t(col)], *cell(col), what);
}

const std::string& Rowset::checked_text(int col) const {
  auto* c = cell(col);
  return c ? *c : kEmpty;
}

double Rowset::number(int col) const {
  auto* c = cell(col);
  // A null or empty cell reads as 0 rather than failing.
  if (!c || c->empty()) return 0;
  auto v = parse_number(*c);
  if (!v) bad_value(col, "a number");
  return *v;
}

std::optional<long long> parse_integer(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

long long Rowset::integer(int col) const {
  auto* c = cell(col);
  if (!c || c->empty()) return 0;
  // "12" returns here. "12.0" falls through and gives 12, while "12.5" throws BadCell.
  if (auto v = parse_integer(*c)) return *v;
  // Numeric columns may come back as "12.0". The range is checked before the conversion,
  // which is undefined for a double outside long long.
  auto d = parse_number(*c);
  if (d && *d >= -0x1p63 && *d < 0x1p63 && *d == std::trunc(*d)) return static_cast<long long>(*d);
  bad_value(col, "an integer");
}

std::optional<DateTime> Rowset::datetime(int col) const {
  auto* c = cell(col);
  // An empty cell means no date rather than a bad one.
  if (!c || c->empty()) return std::nullopt;
  auto d = DateTime::parse(*c);
  if (!d) bad_value(col, "a date-time");
  return d;
}

}  // namespace kor
