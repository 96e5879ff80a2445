// Validation against the official NF-e schemas, compiled once per test process.
//
// The schema folder is $KOR94000_SCHEMA_DIR, else the build's KOR_SCHEMA_DIR. When it holds
// no nfe/nfe_v4.00.xsd the schema checks skip visibly:
//
//   KOR_REQUIRE_NFE_SCHEMA();   // GTEST_SKIP()s with the folder it looked in
//   EXPECT_EQ(kor::test::nfe_schema_errors(signed_xml), "");
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kor::test {

// The folder the schemas are looked up in (it may not exist).
std::filesystem::path schema_dir();

// True when nfe/nfe_v4.00.xsd is in the folder and compiles.
bool nfe_schema_available();

// Why the schema is not available (for the skip message).
std::string nfe_schema_unavailable_reason();

// Empty when `xml` is well-formed and valid against nfe_v4.00.xsd; otherwise libxml2's
// messages, one per line. REQUIRES nfe_schema_available().
std::string nfe_schema_errors(const std::string& xml);

}  // namespace kor::test

#define KOR_REQUIRE_NFE_SCHEMA()                                                            \
  do {                                                                                      \
    if (!::kor::test::nfe_schema_available())                                               \
      GTEST_SKIP() << "NF-e schema check skipped: " << ::kor::test::nfe_schema_unavailable_reason(); \
  } while (0)
