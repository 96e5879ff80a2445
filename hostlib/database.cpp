#include "hostlib/database.h"

#include <soci/soci.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <soci/odbc/soci-odbc.h>

#include <charconv>
#include <cstdio>
#include <ctime>

namespace kor {
namespace {

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string number_text(double v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, p);
}

std::string tm_text(const std::tm& t) {
  DateTime d{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  return d.hour || d.minute || d.second ? d.sql() : d.date_iso() + " 00:00:00";
}

// SQLite types a column by its declaration or its first value, but stores each value with
// its own type: a text in a NUMERIC column ("7,50", "NaN") would read as its numeric prefix
// or 0, and a real in a column typed as text would be printed to 15 digits. So on SQLite a
// cell is read as what is stored; the rowset's typed reads then refuse what is not a number.
Cell stored_cell(sqlite_api::sqlite3_stmt* stmt, int i) {
  switch (sqlite_api::sqlite3_column_type(stmt, i)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER:
      return std::to_string(sqlite_api::sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
      return number_text(sqlite_api::sqlite3_column_double(stmt, i));
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite_api::sqlite3_column_text(stmt, i));
      return std::string(text ? text : "", static_cast<std::size_t>(sqlite_api::sqlite3_column_bytes(stmt, i)));
    }
  }
}

// `stored`: the SQLite statement the row was fetched from, or null on other backends.
Cell read_cell(const soci::row& r, std::size_t i, sqlite_api::sqlite3_stmt* stored) {
  if (r.get_indicator(i) == soci::i_null) return std::nullopt;
  const soci::data_type type = r.get_properties(i).get_data_type();
  if (stored && type != soci::dt_date) return stored_cell(stored, static_cast<int>(i));
  switch (type) {
    case soci::dt_string:
    case soci::dt_xml:
      return r.get<std::string>(i);
    case soci::dt_double:
      return number_text(r.get<double>(i));
    case soci::dt_integer:
      return std::to_string(r.get<int>(i));
    case soci::dt_long_long:
      return std::to_string(r.get<long long>(i));
    case soci::dt_unsigned_long_long:
      return std::to_string(r.get<unsigned long long>(i));
    case soci::dt_date:
      return tm_text(r.get<std::tm>(i));
    default:
      throw DbError("column " + r.get_properties(i).get_name() + " has a type we do not read");
  }
}

// Values bound to a statement must outlive it.
struct Bound {
  std::string name;
  std::string text;
  long long integer = 0;
  double number = 0;
  std::tm date{};
  soci::indicator ind = soci::i_ok;
  int kind = 0;  // 0 text, 1 integer, 2 number, 3 date
};

std::string connect_error(const std::string& conn, const std::exception& e) {
  return "cannot connect to the database (" + conn + "): " + e.what();
}

}  // namespace

const char* dialect_name(Dialect d) {
  switch (d) {
    case Dialect::sqlite: return "SQLITE";
    case Dialect::postgresql: return "POSTGRESQL";
    case Dialect::mssql: return "MSSQL";
    case Dialect::oracle: return "ORACLE";
  }
  return "";
}

const char* SqlText::for_dialect(Dialect d) const {
  const char* s = nullptr;
  switch (d) {
    case Dialect::sqlite: s = sqlite; break;
    case Dialect::postgresql: s = postgresql; break;
    case Dialect::mssql: s = mssql; break;
    case Dialect::oracle: s = oracle; break;
  }
  return s ? s : all;
}

std::pair<std::string, std::string> split_connection_string(const std::string& conn) {
  auto p = conn.find("://");
  if (p == std::string::npos) throw DbError("connection string '" + conn + "' has no backend (sqlite3://, postgresql://, odbc://)");
  return {lower(conn.substr(0, p)), conn.substr(p + 3)};
}

Connection::Connection() = default;
Connection::~Connection() = default;

bool Connection::connected() const { return session_ != nullptr; }

void Connection::open() {
  if (session_) return;
  if (before_connect) before_connect(*this);
  auto [backend, rest] = split_connection_string(connection_string);
  auto s = std::make_unique<soci::session>();
  try {
    if (backend == "sqlite3" || backend == "sqlite") {
      // Another host on the same file waits for its lock instead of failing at once.
      if (rest.find("timeout=") == std::string::npos) rest += " timeout=30";
      s->open(soci::sqlite3, rest);
      dialect_ = Dialect::sqlite;
      *s << "PRAGMA foreign_keys = ON";
    } else if (backend == "postgresql") {
      s->open(soci::postgresql, rest);
      dialect_ = Dialect::postgresql;
    } else if (backend == "odbc") {
      s->open(soci::odbc, rest);
      auto* odbc = static_cast<soci::odbc_session_backend*>(s->get_backend());
      switch (odbc->get_database_product()) {
        case soci::odbc_session_backend::prod_oracle: dialect_ = Dialect::oracle; break;
        case soci::odbc_session_backend::prod_mssql: dialect_ = Dialect::mssql; break;
        case soci::odbc_session_backend::prod_postgresql: dialect_ = Dialect::postgresql; break;
        case soci::odbc_session_backend::prod_sqlite: dialect_ = Dialect::sqlite; break;
        default: throw DbError("the ODBC data source is neither SQL Server, Oracle, PostgreSQL nor SQLite");
      }
    } else {
      throw DbError("unknown database backend '" + backend + "'");
    }
  } catch (const DbError&) {
    throw;
  } catch (const std::exception& e) {
    throw DbError(connect_error(connection_string, e));
  }
  session_ = std::move(s);
  if (after_connect) after_connect(*this);
}

void Connection::close() { session_.reset(); }

Dialect Connection::dialect() {
  open();
  return dialect_;
}

soci::session& Connection::session() {
  open();
  return *session_;
}

Rowset Connection::query(const Query& q, const Params& params) { return run(q, params, false, nullptr); }

long long Connection::execute(const Query& q, const Params& params) {
  long long n = 0;
  run(q, params, true, &n);
  return n;
}

Rowset Connection::run(const Query& q, const Params& params, bool command, long long* affected) {
  open();
  const char* sql = q.sql.for_dialect(dialect_);
  if (!sql) throw DbError(std::string(q.name) + ": no SQL for " + dialect_name(dialect_));
  std::vector<Bound> bound(params.size());
  try {
    auto pt = (session_->prepare << sql);
    soci::row row;
    if (!command) pt, soci::into(row);
    for (size_t i = 0; i < params.size(); ++i) {
      Bound& b = bound[i];
      b.name = params[i].first;
      if (!b.name.empty() && b.name[0] == ':') b.name.erase(0, 1);
      const Param& p = params[i].second;
      if (std::holds_alternative<Null>(p)) {
        b.ind = soci::i_null;
      } else if (auto* s = std::get_if<std::string>(&p)) {
        b.text = *s;
      } else if (auto* n = std::get_if<long long>(&p)) {
        b.integer = *n, b.kind = 1;
      } else if (auto* d = std::get_if<double>(&p)) {
        b.number = *d, b.kind = 2;
      } else if (auto* t = std::get_if<DateTime>(&p)) {
        if (dialect_ == Dialect::sqlite || dialect_ == Dialect::postgresql) {
          b.text = t->sql();  // stored and compared as ISO text
        } else {
          b.date = std::tm{};
          b.date.tm_year = t->year - 1900, b.date.tm_mon = t->month - 1, b.date.tm_mday = t->day;
          b.date.tm_hour = t->hour, b.date.tm_min = t->minute, b.date.tm_sec = t->second;
          b.kind = 3;
        }
      }
      switch (b.kind) {
        case 0: pt, soci::use(b.text, b.ind, b.name); break;
        case 1: pt, soci::use(b.integer, b.ind, b.name); break;
        case 2: pt, soci::use(b.number, b.ind, b.name); break;
        case 3: pt, soci::use(b.date, b.ind, b.name); break;
      }
    }
    soci::statement st(pt);
    Rowset result;
    if (command) {
      st.execute(true);
      if (affected) *affected = st.get_affected_rows();
      return result;
    }
    bool have = st.execute(true);
    sqlite_api::sqlite3_stmt* stored = nullptr;
    if (session_->get_backend_name() == "sqlite3")
      stored = static_cast<soci::sqlite3_statement_backend*>(st.get_backend())->stmt_;
    std::vector<std::string> columns;
    for (std::size_t i = 0; i < row.size(); ++i) columns.push_back(row.get_properties(i).get_name());
    result = Rowset(std::move(columns));
    while (have) {
      std::vector<Cell> cells;
      cells.reserve(row.size());
      for (std::size_t i = 0; i < row.size(); ++i) cells.push_back(read_cell(row, i, stored));
      result.add_row(std::move(cells));
      have = st.fetch();
    }
    return result;
  } catch (const DbError&) {
    throw;
  } catch (const std::exception& e) {
    throw DbError(std::string(q.name) + ": " + e.what());
  }
}

std::vector<std::string> split_script(std::string_view script) {
  std::vector<std::string> statements;
  std::string stmt;
  size_t start = 0;
  while (start < script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = script.substr(start, end - start);
    start = end + 1;
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line.substr(first).starts_with("--")) continue;
    stmt.append(line).push_back('\n');
    if (line[line.find_last_not_of(" \t\r")] == ';') {
      stmt.erase(stmt.find_last_of(';'));
      statements.push_back(std::move(stmt));
      stmt.clear();
    }
  }
  if (stmt.find_first_not_of(" \t\r\n") != std::string::npos) statements.push_back(std::move(stmt));
  return statements;
}

void Connection::execute_script(std::string_view script) {
  open();
  for (const auto& stmt : split_script(script)) {
    try {
      *session_ << stmt;
    } catch (const std::exception& e) {
      throw DbError(std::string("script statement failed: ") + e.what() + "\n" + stmt);
    }
  }
}

void DataSet::Close() {
  rows_ = Rowset();
  active_ = false;
}

DataSet& DataSet::ParamByName(const std::string& name, Param value) {
  for (auto& p : params_)
    if (p.first == name) {
      p.second = std::move(value);
      return *this;
    }
  params_.emplace_back(name, std::move(value));
  return *this;
}

void DataSet::Open() {
  rows_ = connection_.query(query_, params_);
  rows_.first();
  active_ = true;
}

void Command::ExecuteOne(const Params& params) {
  if (Execute(params) == 0) throw DbError(std::string(query_.name) + " changed no row");
}

}  // namespace kor
