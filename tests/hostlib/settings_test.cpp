/*
 * Checks two pieces of host configuration: check_path_component, which throws
 * std::invalid_argument for a value that could lead out of a folder, and the order in which path
 * and connection settings are looked up. A value the host sets overrides an environment variable,
 * which in turn overrides a default. ScopedEnv puts each touched variable back when its scope
 * ends. Values set through the set_ functions are cleared by the test itself.
 */
#include "hostlib/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kor {
namespace {

TEST(PathComponent, RefusesWhatWouldLeaveTheFolder) {
  // The refused values cover empty text, dot names, either kind of separator, and ".." anywhere,
  // even inside a name such as "a..b". Digits, a hyphen and a space are accepted.
  const char* refused[] = {"", ".", "..", "../0001", "00/01", "00\\01", "0001/..", "a..b"};
  for (auto* v : refused) EXPECT_THROW(check_path_component(v, "CDFILIAL"), std::invalid_argument) << v;
  const char* accepted[] = {"0001", "001", "LOJA-1", "Filial Centro"};
  for (auto* v : accepted) EXPECT_NO_THROW(check_path_component(v, "CDFILIAL")) << v;
}

TEST(PathComponent, TheErrorNamesTheValueAndItsRole) {
  try {
    check_path_component("../etc", "CDCAIXA");
    FAIL();
  } catch (const std::invalid_argument& e) {
    // The message must hold the role followed by the value in single quotes, so a log shows both
    // which setting and what text was refused.
    EXPECT_NE(std::string::npos, std::string(e.what()).find("CDCAIXA '../etc'")) << e.what();
  }
}

// An environment variable set (or unset) for the length of a scope.
class ScopedEnv {
 public:
  // The old value, if any, is kept in old_, so the destructor can restore it, or unset the
  // variable if it was absent before. A null value unsets the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// What the host sets wins over the environment, which wins over the default.
TEST(Settings, SetValueThenEnvironmentThenDefault) {
  // Every variable the settings read starts in a known state. Only base_dir has an environment
  // value from the start.
  ScopedEnv schema("KOR94000_SCHEMA_DIR", nullptr), base("KOR94000_BASE_DIR", "/base/env"),
      conn("KOR94000_CONNECTION", nullptr), ca("KOR94000_CA_FILE", nullptr);
  EXPECT_EQ(ca_file(), std::filesystem::path());  // the system's authorities
  setenv("KOR94000_CA_FILE", "/env/ca.pem", 1);
  EXPECT_EQ(ca_file(), std::filesystem::path("/env/ca.pem"));
  set_ca_file("/host/ca.pem");
  EXPECT_EQ(ca_file(), std::filesystem::path("/host/ca.pem"));
  set_ca_file({});
  EXPECT_EQ(ca_file(), std::filesystem::path("/env/ca.pem"));

  EXPECT_EQ(schema_dir(), std::filesystem::path());  // no folder: nothing is validated
  setenv("KOR94000_SCHEMA_DIR", "/from/env", 1);
  EXPECT_EQ(schema_dir(), std::filesystem::path("/from/env"));
  set_schema_dir("/from/host");
  EXPECT_EQ(schema_dir(), std::filesystem::path("/from/host"));
  set_schema_dir({});
  EXPECT_EQ(schema_dir(), std::filesystem::path("/from/env"));

  EXPECT_EQ(base_dir(), std::filesystem::path("/base/env"));
  set_base_dir("/base/host");
  EXPECT_EQ(connection_string(), "sqlite3://db=/base/host/host.db");
  set_connection_string("postgresql://dbname=x");
  EXPECT_EQ(connection_string(), "postgresql://dbname=x");
  // ScopedEnv restores only the environment, so the values the host set are cleared by hand before
  // later tests run.
  set_connection_string("");
  set_base_dir({});
}

}  // namespace
}  // namespace kor
