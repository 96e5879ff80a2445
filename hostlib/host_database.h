// Creating the host database from db/: the tools and the tests use it; the package does not.
#pragma once

#include <filesystem>
#include <string>

#include "hostlib/database.h"

namespace kor {

// Runs db/<dialect>/schema.sql and, when `demo`, db/demo/data.sql on the connection.
void create_host_database(Connection& connection, const std::filesystem::path& db_dir, bool demo);

// Inserts a copy of the demo sale (db/demo/sale.sql) under a new sequence and note number.
void insert_demo_sale(Connection& connection, const std::filesystem::path& db_dir,
                      const std::string& NRSEQVENDA, long long NRNOTAFISCALCE, const DateTime& when);

// Folder name of a dialect under db/.
const char* dialect_folder(Dialect d);

}  // namespace kor
