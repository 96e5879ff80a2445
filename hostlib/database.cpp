#include "hostlib/database.h"

#include <soci/soci.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <soci/odbc/soci-odbc.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "hostlib/connection_pool.h"
#include "hostlib/credentials.h"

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

std::string connect_error(const std::string& conn, const std::exception& e) {
  return mask_credentials("cannot connect to the database (" + conn + "): " + e.what());
}

// Prepared statements kept per session, by SQL and the kinds of their parameters.
constexpr size_t kMaxPrepared = 256;

int bound_kind(const Param& p, Dialect d) {
  if (std::holds_alternative<long long>(p)) return 1;
  if (std::holds_alternative<double>(p)) return 2;
  if (std::holds_alternative<DateTime>(p) && d != Dialect::sqlite && d != Dialect::postgresql) return 3;
  return 0;  // text, null, and date-times stored as ISO text
}

std::string statement_key(const char* sql, const Params& params, Dialect d, bool command) {
  std::string key = sql;
  key += command ? "\1" : "\2";
  for (const auto& [name, value] : params) key.append(name).push_back(static_cast<char>('0' + bound_kind(value, d)));
  return key;
}

void set_value(BoundValue& b, const Param& p) {
  b.ind = soci::i_ok;
  if (std::holds_alternative<Null>(p)) {
    b.ind = soci::i_null;
  } else if (auto* s = std::get_if<std::string>(&p)) {
    b.text = *s;
  } else if (auto* n = std::get_if<long long>(&p)) {
    b.integer = *n;
  } else if (auto* d = std::get_if<double>(&p)) {
    b.number = *d;
  } else if (auto* t = std::get_if<DateTime>(&p)) {
    if (b.kind == 0) {
      b.text = t->sql();  // stored and compared as ISO text
    } else {
      b.date = std::tm{};
      b.date.tm_year = t->year - 1900, b.date.tm_mon = t->month - 1, b.date.tm_mday = t->day;
      b.date.tm_hour = t->hour, b.date.tm_min = t->minute, b.date.tm_sec = t->second;
    }
  }
}

std::unique_ptr<PreparedStatement> prepare(soci::session& session, const char* sql, const Params& params,
                                           Dialect d, bool command) {
  auto ps = std::make_unique<PreparedStatement>();
  ps->bound.resize(params.size());  // never resized again: the statement holds their addresses
  auto pt = (session.prepare << sql);
  if (!command) pt, soci::into(ps->row);
  for (size_t i = 0; i < params.size(); ++i) {
    BoundValue& b = ps->bound[i];
    b.name = params[i].first;
    if (!b.name.empty() && b.name[0] == ':') b.name.erase(0, 1);
    b.kind = bound_kind(params[i].second, d);
    switch (b.kind) {
      case 0: pt, soci::use(b.text, b.ind, b.name); break;
      case 1: pt, soci::use(b.integer, b.ind, b.name); break;
      case 2: pt, soci::use(b.number, b.ind, b.name); break;
      case 3: pt, soci::use(b.date, b.ind, b.name); break;
    }
  }
  ps->statement = std::make_unique<soci::statement>(pt);
  return ps;
}

// An SQLite statement keeps its read lock until it is reset; others would wait on it.
void release(PreparedStatement& ps, const DatabaseSession& s) {
  if (!s.native_sqlite) return;
  auto* backend = static_cast<soci::sqlite3_statement_backend*>(ps.statement->get_backend());
  if (backend && backend->stmt_) sqlite_api::sqlite3_reset(backend->stmt_);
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
  if (p == std::string::npos)
    throw DbError(mask_credentials("connection string '" + conn + "' has no backend (sqlite3://, postgresql://, odbc://)"));
  return {lower(conn.substr(0, p)), conn.substr(p + 3)};
}

std::string sqlite_connection_string(const std::string& file) {
  if (file.find('"') != std::string::npos)
    throw DbError("the database path " + file + " holds a double quote, which a connection string cannot carry");
  if (file.find_first_of(" \t") == std::string::npos) return "sqlite3://db=" + file;
  return "sqlite3://db=\"" + file + "\"";
}

std::string sqlite_database_file(std::string_view rest) {
  for (size_t p = 0; p < rest.size();) {
    while (p < rest.size() && rest[p] == ' ') ++p;
    const size_t eq = rest.find('=', p);
    if (eq == std::string_view::npos) return p == 0 ? std::string(rest) : std::string();  // a bare file name
    const std::string_view key = rest.substr(p, eq - p);
    size_t end;
    std::string value;
    if (eq + 1 < rest.size() && rest[eq + 1] == '"') {
      end = rest.find('"', eq + 2);
      if (end == std::string_view::npos) end = rest.size();
      value = rest.substr(eq + 2, end - eq - 2);
      ++end;
    } else {
      end = rest.find(' ', eq + 1);
      if (end == std::string_view::npos) end = rest.size();
      value = rest.substr(eq + 1, end - eq - 1);
    }
    if (key == "db" || key == "dbname") return value;
    p = end;
  }
  return {};
}

Connection::Connection() = default;
Connection::~Connection() { close(); }

bool Connection::connected() const { return session_ != nullptr; }

void Connection::forget_failure() { failure_.clear(); }

void Connection::open() {
  if (session_) return;
  if (!failure_.empty()) throw DbError(failure_);
  try {
    if (before_connect) before_connect(*this);
    if (pooled) {
      if (auto s = borrow_session(connection_string)) {
        session_ = std::move(s);
        session_key_ = connection_string;
        broken_ = false;
        return;
      }
    }
    auto [backend, rest] = split_connection_string(connection_string);
    auto s = std::make_unique<DatabaseSession>();
    s->session = std::make_unique<soci::session>();
    try {
      if (backend == "sqlite3" || backend == "sqlite") {
        const std::string file = sqlite_database_file(rest);
        if (!create_database && !file.empty() && file != ":memory:" && !std::filesystem::exists(file))
          throw DbError("the host database " + file + " does not exist");
        // Another host on the same file waits for its lock instead of failing at once.
        if (rest.find("timeout=") == std::string::npos) rest += " timeout=30";
        s->session->open(soci::sqlite3, rest);
        s->dialect = Dialect::sqlite;
        s->native_sqlite = true;
        *s->session << "PRAGMA foreign_keys = ON";
      } else if (backend == "postgresql") {
        s->session->open(soci::postgresql, rest);
        s->dialect = Dialect::postgresql;
      } else if (backend == "odbc") {
        s->session->open(soci::odbc, rest);
        auto* odbc = static_cast<soci::odbc_session_backend*>(s->session->get_backend());
        switch (odbc->get_database_product()) {
          case soci::odbc_session_backend::prod_oracle: s->dialect = Dialect::oracle; break;
          case soci::odbc_session_backend::prod_mssql: s->dialect = Dialect::mssql; break;
          case soci::odbc_session_backend::prod_postgresql: s->dialect = Dialect::postgresql; break;
          case soci::odbc_session_backend::prod_sqlite: s->dialect = Dialect::sqlite; break;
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
    session_key_ = connection_string;
    broken_ = false;
    try {
      if (after_connect) after_connect(*this);
    } catch (const std::exception& e) {
      broken_ = true;
      close();
      throw DbError(connect_error(connection_string, e));
    }
  } catch (const DbError& e) {
    failure_ = e.what();
    throw;
  }
}

void Connection::close() {
  if (!session_) return;
  auto s = std::move(session_);
  if (pooled && !broken_) return_session(session_key_, std::move(s));
}

Dialect Connection::dialect() {
  open();
  return session_->dialect;
}

soci::session& Connection::session() {
  open();
  return *session_->session;
}

Rowset Connection::query(const Query& q, const Params& params) { return run(q, params, false, nullptr); }

long long Connection::execute(const Query& q, const Params& params) {
  long long n = 0;
  run(q, params, true, &n);
  return n;
}

Rowset Connection::run(const Query& q, const Params& params, bool command, long long* affected) {
  open();
  const Dialect d = session_->dialect;
  const char* sql = q.sql.for_dialect(d);
  if (!sql) throw DbError(std::string(q.name) + ": no SQL for " + dialect_name(d));
  const std::string key = statement_key(sql, params, d, command);
  auto& statements = session_->statements;
  try {
    auto found = statements.find(key);
    if (found == statements.end()) {
      if (statements.size() >= kMaxPrepared) statements.clear();
      found = statements.emplace(key, prepare(*session_->session, sql, params, d, command)).first;
    }
    PreparedStatement& ps = *found->second;
    for (size_t i = 0; i < params.size(); ++i) set_value(ps.bound[i], params[i].second);
    soci::statement& st = *ps.statement;
    Rowset result;
    if (command) {
      st.execute(true);
      if (affected) *affected = st.get_affected_rows();
      release(ps, *session_);
      return result;
    }
    bool have = st.execute(true);
    sqlite_api::sqlite3_stmt* stored = nullptr;
    if (session_->native_sqlite) stored = static_cast<soci::sqlite3_statement_backend*>(st.get_backend())->stmt_;
    const soci::row& row = ps.row;
    std::vector<std::string> columns;
    columns.reserve(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) columns.push_back(row.get_properties(i).get_name());
    result = Rowset(std::move(columns));
    while (have) {
      std::vector<Cell> cells;
      cells.reserve(row.size());
      for (std::size_t i = 0; i < row.size(); ++i) cells.push_back(read_cell(row, i, stored));
      result.add_row(std::move(cells));
      have = st.fetch();
    }
    release(ps, *session_);
    return result;
  } catch (const std::exception& e) {
    // The statement's state is unknown after a failure; the session may be gone too.
    statements.erase(key);
    broken_ = true;
    if (dynamic_cast<const DbError*>(&e)) throw;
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
      *session_->session << stmt;
    } catch (const std::exception& e) {
      broken_ = true;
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
