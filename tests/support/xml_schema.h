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

// Any schema of the folder, by its path under it ("nfe/consStatServ_v4.00.xsd").
bool schema_available(const std::string& xsd);
std::string schema_unavailable_reason(const std::string& xsd);
// Empty when `xml` is valid against `xsd`; otherwise libxml2's messages.
std::string schema_errors(const std::string& xml, const std::string& xsd);

// True when nfe/nfe_v4.00.xsd is in the folder and compiles.
bool nfe_schema_available();

// Why the schema is not available (for the skip message).
std::string nfe_schema_unavailable_reason();

// Empty when `xml` is well-formed and valid against nfe_v4.00.xsd; otherwise libxml2's
// messages, one per line. REQUIRES nfe_schema_available().
std::string nfe_schema_errors(const std::string& xml);

}  // namespace kor::test

#define KOR_REQUIRE_SCHEMA(xsd)                                                              \
  do {                                                                                       \
    if (!::kor::test::schema_available(xsd))                                                 \
      GTEST_SKIP() << "schema check skipped: " << ::kor::test::schema_unavailable_reason(xsd); \
  } while (0)

#define KOR_REQUIRE_NFE_SCHEMA()                                                            \
  do {                                                                                      \
    if (!::kor::test::nfe_schema_available())                                               \
      GTEST_SKIP() << "NF-e schema check skipped: " << ::kor::test::nfe_schema_unavailable_reason(); \
  } while (0)
