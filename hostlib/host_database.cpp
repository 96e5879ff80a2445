/*
 * Builds the host database from SQL script files under a db folder. create_host_database runs the
 * dialect's schema and, on request, demo data. insert_demo_sale runs the demo sale script one
 * statement at a time with its three parameters. Both read whole files through read_file and run
 * them on the caller's connection, which connects at the first dialect() call.
 */
#include "hostlib/host_database.h"

#include <fstream>
#include <sstream>

namespace kor {
namespace {

// Whole file as bytes; a missing or unreadable file throws DbError.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DbError("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

const char* dialect_folder(Dialect d) {
  switch (d) {
    case Dialect::sqlite: return "sqlite";
    case Dialect::postgresql: return "postgresql";
    case Dialect::mssql: return "mssql";
    case Dialect::oracle: return "oracle";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

void create_host_database(Connection& connection, const std::filesystem::path& db_dir, bool demo) {
  auto folder = db_dir / dialect_folder(connection.dialect());
  connection.execute_script(read_file(folder / "schema.sql"));
  if (!demo) return;
  // A dialect's own demo data, e.g. demo/data.sqlite.sql, is used when it exists; otherwise the
  // shared demo/data.sql.
  auto own = db_dir / "demo" / (std::string("data.") + dialect_folder(connection.dialect()) + ".sql");
  connection.execute_script(read_file(std::filesystem::exists(own) ? own : db_dir / "demo" / "data.sql"));
}

void insert_demo_sale(Connection& connection, const std::filesystem::path& db_dir, const std::string& NRSEQVENDA,
                      long long NRNOTAFISCALCE, const DateTime& when) {
  std::string script = read_file(db_dir / "demo" / "sale.sql");
  Params params{{"P_NRSEQVENDA", NRSEQVENDA}, {"P_NRNOTAFISCALCE", NRNOTAFISCALCE}, {"P_DTVENDA", when.sql()}};
  // One statement at a time, each bound with the parameters it names.
  for (const auto& stmt : split_script(script)) {
    Params used;
    for (auto& p : params)
      if (stmt.find(":" + p.first) != std::string::npos) used.push_back(p);
    // q points into stmt, which stays alive until execute returns.
    Query q{"demo sale", {.all = stmt.c_str()}};
    connection.execute(q, used);
  }
}

}  // namespace kor
