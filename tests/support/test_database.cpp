/*
 * Creates isolated host databases and temporary folders for tests: an SQLite file in its own
 * folder, or a fresh PostgreSQL schema reached through a search_path option. Each fixture builds
 * the host schema on creation and removes its folder, and its schema, when destroyed.
 */
#include "support/test_database.h"

#include <soci/soci.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>

#include "hostlib/host_database.h"

namespace kor::test {
namespace {

// The process id, a per-process counter and a random number keep names unique across parallel test
// processes and across repeated calls in one process, e.g. "t_4321_0_5678".
std::string unique_name(const char* prefix) {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return std::string(prefix) + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(rd() % 100000);
}

const char* pg_server() {
  // An empty variable counts as unset.
  const char* pg = std::getenv("KOR94000_TEST_PG");
  return pg && *pg ? pg : nullptr;
}

}  // namespace

std::vector<std::string> database_backends() {
  std::vector<std::string> b{"sqlite"};
  if (pg_server()) b.push_back("postgresql");
  return b;
}

std::filesystem::path db_source_dir() { return std::filesystem::path(KOR_SOURCE_DIR) / "db"; }

TempDir::TempDir() {
  path_ = std::filesystem::temp_directory_path() / unique_name("kor94000_");
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestDatabase::TestDatabase(const std::string& backend, bool demo) : backend_(backend) {
  dir_ = std::filesystem::temp_directory_path() / unique_name("kor94000_db_");
  std::filesystem::create_directories(dir_);
  if (backend == "sqlite") {
    conn_ = sqlite_connection_string((dir_ / "host.db").string());
  } else {
    if (!pg_server()) throw std::runtime_error("KOR94000_TEST_PG is not set");
    // unique_name yields only letters, digits and underscores, so the schema name is used unquoted
    // in SQL.
    schema_ = unique_name("t_");
    Connection admin;
    admin.connection_string = pg_server();
    admin.session() << "CREATE SCHEMA " + schema_;
    // The search_path option sends every session opened with this string to the test's own schema.
    conn_ = std::string(pg_server()) + " options='-csearch_path=" + schema_ + "'";
  }
  db_.connection_string = conn_;
  db_.create_database = true;
  create_host_database(db_, db_source_dir(), demo);
}

TestDatabase::~TestDatabase() {
  // The fixture's own session is closed before its schema is dropped.
  db_.close();
  try {
    if (!schema_.empty()) {
      Connection admin;
      admin.connection_string = pg_server();
      admin.session() << "DROP SCHEMA " + schema_ + " CASCADE";
    }
  } catch (...) {
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace kor::test
