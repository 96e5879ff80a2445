// Rowset: an in-memory result set (our client dataset). Columns by name, case-insensitive,
// null-aware, typed reads, a cursor. Builders read rowsets, so tests can hand them literals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/datetime.h"

namespace kor {

using Cell = std::optional<std::string>;

// A cell whose text is not the value a typed read asked for ("7,50" read as a number).
class BadCell : public std::invalid_argument {
 public:
  BadCell(std::string column, std::string value, std::string expected);
  const std::string& column() const { return column_; }
  const std::string& value() const { return value_; }
  const std::string& expected() const { return expected_; }  // "a number", "an integer"...

 private:
  std::string column_, value_, expected_;
};

class Rowset {
 public:
  Rowset() = default;
  Rowset(std::vector<std::string> columns, std::vector<std::vector<Cell>> rows = {});
  // A table literal for tests: nullptr cells are nulls.
  static Rowset table(std::initializer_list<const char*> columns,
                      std::initializer_list<std::initializer_list<const char*>> rows);

  const std::vector<std::string>& columns() const { return columns_; }
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

  // Index of a column, case-insensitive; -1 when the rowset has no such column.
  int column(std::string_view name) const;
  bool has_column(std::string_view name) const { return column(name) >= 0; }
  // Like column(), but throws std::out_of_range naming the column.
  int require(std::string_view name) const;

  // Cursor.
  void first() { pos_ = 0; }
  void next() { ++pos_; }
  bool eof() const { return pos_ >= rows_.size(); }
  size_t position() const { return pos_; }
  void seek(size_t row) { pos_ = row; }

  // Reads of the current row. A missing column throws std::out_of_range; a null reads as
  // "" / 0; a text that is not a finite number (an integer that fits long long for
  // integer()) throws BadCell naming the column.
  bool is_null(std::string_view name) const { return cell(require(name)) == nullptr; }
  std::string text(std::string_view name) const { return text(require(name)); }
  double number(std::string_view name) const { return number(require(name)); }
  long long integer(std::string_view name) const { return integer(require(name)); }
  // Null reads as nullopt; a value that is not a date-time throws std::invalid_argument.
  std::optional<DateTime> datetime(std::string_view name) const { return datetime(require(name)); }

  bool is_null(int col) const { return cell(col) == nullptr; }
  // Builders read some fifty cells per item: the common case is inline.
  const std::string& text(int col) const {
    if (pos_ < rows_.size() && static_cast<size_t>(col) < columns_.size()) {
      const Cell& c = rows_[pos_][static_cast<size_t>(col)];
      return c ? *c : kNoText;
    }
    return checked_text(col);
  }
  double number(int col) const;
  long long integer(int col) const;
  std::optional<DateTime> datetime(int col) const;

  // Appending, for loaders.
  void add_row(std::vector<Cell> row) { rows_.push_back(std::move(row)); }
  std::vector<Cell>& row(size_t i) { return rows_.at(i); }

 private:
  const std::string* cell(int col) const;
  const std::string& checked_text(int col) const;
  [[noreturn]] void bad_value(int col, const char* what) const;

  static inline const std::string kNoText;
  // Column look-up: chains of column indexes (ascending, so a repeated name finds its first
  // column) per bucket of a cheap hash of the upper-cased name. A builder looks up dozens of
  // names among a query's ~130 columns; a scan of them all cost more than the look-ups' use.
  static constexpr size_t kBuckets = 128;
  static size_t bucket(std::string_view name);

  std::vector<std::string> columns_;
  std::vector<std::string> upper_;  // columns_ upper-cased, for look-ups
  std::vector<int> head_;           // kBuckets first indexes (-1: none); empty without columns
  std::vector<int> next_;           // per column, the next index in its bucket
  std::vector<std::vector<Cell>> rows_;
  size_t pos_ = 0;
};

// True when `name` is `upper` (upper-cased) in any case. Names are mostly written as the
// query wrote them, so equal bytes are tried first, a word at a time.
inline bool same_column_name(std::string_view name, std::string_view upper) {
  const size_t n = name.size();
  if (n != upper.size()) return false;
  if (n >= 8 && n <= 16) {
    std::uint64_t a[2], b[2];
    std::memcpy(&a[0], name.data(), 8);
    std::memcpy(&a[1], name.data() + n - 8, 8);
    std::memcpy(&b[0], upper.data(), 8);
    std::memcpy(&b[1], upper.data() + n - 8, 8);
    if (a[0] == b[0] && a[1] == b[1]) return true;
  }
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// Parses a decimal number written with a point (as databases and our tables write them).
// nullopt when the text is not a finite number ("nan", "inf" and "1e999" are not).
std::optional<double> parse_number(std::string_view text);
// Parses a whole number as the host converts codes: blanks around it and a leading "+" are
// allowed, nothing else. nullopt when the text is not one.
std::optional<long long> parse_integer(std::string_view text);

}  // namespace kor
