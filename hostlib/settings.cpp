/*
 * Keeps the values the host sets in file-level statics guarded by one mutex. Each getter returns
 * the set value, else a non-empty environment variable, else a default: host.db under base_dir()
 * for the connection, the executable's directory (or the current one) for the base, and empty for
 * the rest. Getters read afresh on every call, so a later setter call wins over an earlier read.
 */
#include "hostlib/settings.h"

#include "hostlib/database.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace kor {
namespace {

// One lock covers all five settings; it is held only while one value is copied in or out.
std::mutex mutex;
std::string conn_setting;
std::filesystem::path base_setting;
std::filesystem::path schema_setting;
std::filesystem::path ca_setting;
std::string print_setting;

template <class T>
void store(T& setting, T value) {
  std::lock_guard lock(mutex);
  setting = std::move(value);
}

// What the host set, else the environment variable, else empty.
template <class T>
T set_or_env(const T& setting, const char* variable) {
  {
    std::lock_guard lock(mutex);
    // An empty set value falls through to the environment, so setting "" cannot hide the variable.
    if (!setting.empty()) return setting;
  }
  // The environment is read outside the lock; an empty variable counts as unset.
  if (const char* env = std::getenv(variable); env && *env) return T(env);
  return T();
}

}  // namespace

void set_connection_string(std::string conn) { store(conn_setting, std::move(conn)); }

std::string connection_string() {
  // An empty result means neither the host nor the variable gave one, so base_dir() decides where
  // host.db lies.
  if (std::string conn = set_or_env(conn_setting, "KOR94000_CONNECTION"); !conn.empty()) return conn;
  return sqlite_connection_string((base_dir() / "host.db").string());
}

void set_base_dir(std::filesystem::path dir) { store(base_setting, std::move(dir)); }

std::filesystem::path base_dir() {
  if (std::filesystem::path dir = set_or_env(base_setting, "KOR94000_BASE_DIR"); !dir.empty()) return dir;
  std::error_code ec;
  // The link exists on Linux; when it cannot be read, current_path() is used instead, and that
  // call throws on failure.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

void set_schema_dir(std::filesystem::path dir) { store(schema_setting, std::move(dir)); }

std::filesystem::path schema_dir() { return set_or_env(schema_setting, "KOR94000_SCHEMA_DIR"); }

void set_ca_file(std::filesystem::path file) { store(ca_setting, std::move(file)); }

std::filesystem::path ca_file() { return set_or_env(ca_setting, "KOR94000_CA_FILE"); }

void set_dte_print_command(std::string command) { store(print_setting, std::move(command)); }

std::string dte_print_command() { return set_or_env(print_setting, "KOR94000_DTE_PRINT_COMMAND"); }

void check_path_component(const std::string& value, const char* what) {
  // The search for ".." refuses any value holding two dots in a row, e.g. "a..b", and not only
  // "..". A lone "." is refused, but ".x" passes.
  if (value.empty() || value == "." || value.find("..") != std::string::npos ||
      value.find('/') != std::string::npos || value.find('\\') != std::string::npos ||
      value.find('\0') != std::string::npos)
    throw std::invalid_argument(std::string(what) + " '" + value +
                                "' cannot be used in a file path (empty, separator or '..')");
}

}  // namespace kor
