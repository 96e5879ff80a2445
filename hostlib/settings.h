// What the host sets at start-up: connection string, base directory, schema folder. Each has an
// environment fallback so tools and tests can run without a host.
#pragma once

#include <filesystem>
#include <string>

namespace kor {

void set_connection_string(std::string conn);
// The host's connection string: as set, else $KOR94000_CONNECTION, else host.db in base_dir().
std::string connection_string();

void set_base_dir(std::filesystem::path dir);
// The directory standing for the host executable's: as set, else $KOR94000_BASE_DIR, else the
// directory of the running executable.
std::filesystem::path base_dir();

void set_schema_dir(std::filesystem::path dir);
// The folder of the official schemas (the one holding nfe/nfe_v4.00.xsd): as set, else
// $KOR94000_SCHEMA_DIR, else none. With a folder, documents are validated before they are kept.
std::filesystem::path schema_dir();

void set_ca_file(std::filesystem::path file);
// The PEM file of the certificate authorities HTTPS peers are verified against: as set, else
// $KOR94000_CA_FILE, else none (the system's authorities). Verification is never off.
std::filesystem::path ca_file();

// The command that prints an issued document's PDF, e.g. "lp -d BOLETAS {file}": as set, else
// $KOR94000_DTE_PRINT_COMMAND, else none (nothing is printed).
void set_dte_print_command(std::string command);
std::string dte_print_command();

// Refuses a value that is about to become a path component: empty, a separator or "..".
// Throws std::invalid_argument naming `what`.
void check_path_component(const std::string& value, const char* what);

}  // namespace kor
