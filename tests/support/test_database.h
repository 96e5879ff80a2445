// Fresh host databases for tests: an SQLite file always, PostgreSQL when KOR94000_TEST_PG
// names a server database. Each TestDatabase is isolated (its own file or schema).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "hostlib/database.h"

namespace kor::test {

// The backends to run database tests on: "sqlite", and "postgresql" when configured.
std::vector<std::string> database_backends();

class TestDatabase {
 public:
  // Creates the schema (and the demo data when `demo`) on a fresh database of `backend`.
  TestDatabase(const std::string& backend, bool demo = true);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // A connection string reaching this database (each open gets a new session).
  const std::string& connection_string() const { return conn_; }
  // A connection owned by the fixture.
  Connection& db() { return db_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::string backend_;
  std::filesystem::path dir_;
  std::string conn_;
  std::string schema_;  // PostgreSQL
  Connection db_;
};

// A fresh temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::filesystem::path db_source_dir();

}  // namespace kor::test
