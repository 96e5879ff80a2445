// Database access: named queries with their SQL per dialect, a lazily connected connection
// with before/after-connect events, and datasets/commands bound to it.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hostlib/datetime.h"
#include "hostlib/rowset.h"

namespace soci {
class session;
}

namespace kor {

enum class Dialect { sqlite, postgresql, mssql, oracle };
const char* dialect_name(Dialect d);

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The SQL of one query per dialect. `all` serves every dialect that has no text of its own.
struct SqlText {
  const char* all = nullptr;
  const char* mssql = nullptr;
  const char* oracle = nullptr;
  const char* sqlite = nullptr;
  const char* postgresql = nullptr;
  const char* for_dialect(Dialect d) const;
};

// One named query or command: its name and SQL. Parameters are ":P_NAME".
struct Query {
  const char* name;
  SqlText sql;
};

struct Null {};
using Param = std::variant<Null, std::string, long long, double, DateTime>;
using Params = std::vector<std::pair<std::string, Param>>;

struct DatabaseSession;

// A connection that opens on first use. Before connecting it asks `before_connect` for the
// connection string; after a new session is open it calls `after_connect`. Each statement is
// prepared once per session and run again with new values.
class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::function<void(Connection&)> before_connect;
  std::function<void(Connection&)> after_connect;
  std::string connection_string;
  // Borrow the session from the process-wide pool and give it back on close, unless a
  // statement on it failed (then it is closed).
  bool pooled = false;
  // Opening an SQLite file that does not exist creates it only when set (the tools that
  // create a host database); otherwise it is an error naming the file.
  bool create_database = false;

  // Throws DbError when it cannot connect. A connection that failed raises the same error on
  // every later open, without a new attempt, until forget_failure().
  void open();
  void forget_failure();
  void close();
  bool connected() const;
  Dialect dialect();  // connects when needed

  Rowset query(const Query& q, const Params& params = {});
  // Runs a command; returns the number of rows it changed.
  long long execute(const Query& q, const Params& params = {});
  // Runs statements separated by ";" at line ends; "--" lines are skipped.
  void execute_script(std::string_view script);

  soci::session& session();

 private:
  Rowset run(const Query& q, const Params& params, bool command, long long* affected);
  std::unique_ptr<DatabaseSession> session_;
  std::string session_key_;  // the connection string the session was opened with
  std::string failure_;
  bool broken_ = false;
};

// A named query bound to a connection that keeps its last result: close, set parameters,
// open, read.
class DataSet {
 public:
  DataSet(Connection& connection, const Query& query) : connection_(connection), query_(query) {}
  void Close();
  DataSet& ParamByName(const std::string& name, Param value);
  void Open();
  bool Active() const { return active_; }
  Rowset& rows() { return rows_; }
  const Query& query() const { return query_; }

 private:
  Connection& connection_;
  const Query& query_;
  Params params_;
  Rowset rows_;
  bool active_ = false;
};

// A named update command bound to a connection.
class Command {
 public:
  Command(Connection& connection, const Query& query) : connection_(connection), query_(query) {}
  long long Execute(const Params& params) { return connection_.execute(query_, params); }
  // Like Execute, but a statement that changed no row is an error.
  void ExecuteOne(const Params& params);

 private:
  Connection& connection_;
  const Query& query_;
};

// The statements of a script: each ends with ";" at a line end; "--" lines are skipped.
std::vector<std::string> split_script(std::string_view script);

// Splits "scheme://rest" connection strings; "sqlite3", "postgresql", "odbc".
std::pair<std::string, std::string> split_connection_string(const std::string& conn);

// The connection string of an SQLite file, its path quoted so that any folder works (blanks
// included). Throws DbError for a path holding a double quote, which cannot be quoted.
std::string sqlite_connection_string(const std::string& file);
// The file named by db= (or dbname=) in the part after "sqlite3://"; "" when none.
std::string sqlite_database_file(std::string_view rest);

}  // namespace kor
