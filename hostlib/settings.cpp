#include "hostlib/settings.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace kor {
namespace {

std::mutex mutex;
std::string conn_setting;
std::filesystem::path base_setting;
std::filesystem::path schema_setting;

}  // namespace

void set_connection_string(std::string conn) {
  std::lock_guard lock(mutex);
  conn_setting = std::move(conn);
}

std::string connection_string() {
  {
    std::lock_guard lock(mutex);
    if (!conn_setting.empty()) return conn_setting;
  }
  if (const char* env = std::getenv("KOR94000_CONNECTION"); env && *env) return env;
  return "sqlite3://db=" + (base_dir() / "host.db").string();
}

void set_base_dir(std::filesystem::path dir) {
  std::lock_guard lock(mutex);
  base_setting = std::move(dir);
}

std::filesystem::path base_dir() {
  {
    std::lock_guard lock(mutex);
    if (!base_setting.empty()) return base_setting;
  }
  if (const char* env = std::getenv("KOR94000_BASE_DIR"); env && *env) return env;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

void set_schema_dir(std::filesystem::path dir) {
  std::lock_guard lock(mutex);
  schema_setting = std::move(dir);
}

std::filesystem::path schema_dir() {
  {
    std::lock_guard lock(mutex);
    if (!schema_setting.empty()) return schema_setting;
  }
  if (const char* env = std::getenv("KOR94000_SCHEMA_DIR"); env && *env) return env;
  return {};
}

void check_path_component(const std::string& value, const char* what) {
  if (value.empty() || value == "." || value.find("..") != std::string::npos ||
      value.find('/') != std::string::npos || value.find('\\') != std::string::npos ||
      value.find('\0') != std::string::npos)
    throw std::invalid_argument(std::string(what) + " '" + value +
                                "' cannot be used in a file path (empty, separator or '..')");
}

}  // namespace kor
