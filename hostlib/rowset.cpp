#include "hostlib/rowset.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace kor {
namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

const std::string kEmpty;

}  // namespace

std::optional<double> parse_number(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

Rowset::Rowset(std::vector<std::string> columns, std::vector<std::vector<Cell>> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)) {
  upper_.reserve(columns_.size());
  for (auto& c : columns_) upper_.push_back(upper(c));
  for (auto& r : rows_)
    if (r.size() != columns_.size()) throw std::invalid_argument("rowset row width differs from its columns");
}

Rowset Rowset::table(std::initializer_list<const char*> columns,
                     std::initializer_list<std::initializer_list<const char*>> rows) {
  std::vector<std::string> cols(columns.begin(), columns.end());
  std::vector<std::vector<Cell>> data;
  for (auto& r : rows) {
    std::vector<Cell> row;
    for (auto* v : r) row.push_back(v ? Cell(v) : std::nullopt);
    data.push_back(std::move(row));
  }
  return Rowset(std::move(cols), std::move(data));
}

int Rowset::column(std::string_view name) const {
  for (size_t i = 0; i < upper_.size(); ++i)
    if (iequals(name, upper_[i])) return int(i);
  return -1;
}

int Rowset::require(std::string_view name) const {
  int c = column(name);
  if (c < 0) throw std::out_of_range("column " + std::string(name) + " not found");
  return c;
}

const std::string* Rowset::cell(int col) const {
  if (pos_ >= rows_.size()) throw std::out_of_range("rowset has no current row");
  if (col < 0 || size_t(col) >= columns_.size()) throw std::out_of_range("column index out of range");
  const auto& c = rows_[pos_][size_t(col)];
  return c ? &*c : nullptr;
}

void Rowset::bad_value(int col, const char* what) const {
  throw std::invalid_argument("column " + columns_[size_t(col)] + ": '" + *cell(col) +
                              "' is not " + what);
}

const std::string& Rowset::text(int col) const {
  auto* c = cell(col);
  return c ? *c : kEmpty;
}

double Rowset::number(int col) const {
  auto* c = cell(col);
  if (!c || c->empty()) return 0;
  auto v = parse_number(*c);
  if (!v) bad_value(col, "a number");
  return *v;
}

long long Rowset::integer(int col) const {
  auto* c = cell(col);
  if (!c || c->empty()) return 0;
  std::string_view s = *c;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc() && p == s.data() + s.size()) return v;
  // Numeric columns may come back as "12.0".
  auto d = parse_number(s);
  if (d && *d == static_cast<double>(static_cast<long long>(*d))) return static_cast<long long>(*d);
  bad_value(col, "an integer");
}

std::optional<DateTime> Rowset::datetime(int col) const {
  auto* c = cell(col);
  if (!c || c->empty()) return std::nullopt;
  auto d = DateTime::parse(*c);
  if (!d) bad_value(col, "a date-time");
  return d;
}

}  // namespace kor
