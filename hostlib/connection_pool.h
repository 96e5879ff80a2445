// Database sessions that outlive the modules using them. The NFC-e module is destroyed after
// every issue; its session, and the statements prepared on it, go back to a process-wide pool
// for the next module instead of being closed.
#pragma once

#include <soci/soci.h>

#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostlib/database.h"

namespace kor {

// A value bound to a prepared statement; it lives as long as the statement.
struct BoundValue {
  std::string name;
  std::string text;
  long long integer = 0;
  double number = 0;
  std::tm date{};
  soci::indicator ind = soci::i_ok;
  int kind = 0;  // 0 text, 1 integer, 2 number, 3 date
};

// A statement prepared once and run again with new values: its bound values and result row
// stay at fixed addresses for the statement's life.
struct PreparedStatement {
  std::vector<BoundValue> bound;
  soci::row row;
  std::unique_ptr<soci::statement> statement;
};

// One open database session with the statements prepared on it, by SQL and parameter kinds.
struct DatabaseSession {
  std::unique_ptr<soci::session> session;  // declared first: the statements go before it
  Dialect dialect = Dialect::sqlite;
  bool native_sqlite = false;  // SOCI's sqlite3 backend (not SQLite through ODBC)
  std::unordered_map<std::string, std::unique_ptr<PreparedStatement>> statements;
};

// An idle session opened with exactly this connection string, or null when there is none.
std::unique_ptr<DatabaseSession> borrow_session(const std::string& connection_string);
// Keeps the session for the next borrower of the same connection string. Only healthy
// sessions come back: a connection that failed is closed by its owner instead.
void return_session(const std::string& connection_string, std::unique_ptr<DatabaseSession> session);
// Closes every idle session.
void close_idle_sessions();

}  // namespace kor
