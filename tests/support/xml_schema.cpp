/*
 * Test helpers for reaching the package's schemas, each going through compiled(), which hands
 * compiled_schema the file's path under schema_dir(). The generic functions take a path under the
 * folder, and the NF-e ones fix it to nfe/nfe_v4.00.xsd.
 */
#include "support/xml_schema.h"

#include <cstdlib>

#include "hostlib/xml_schema.h"

namespace kor::test {
namespace {

// The package's compiled schemas: one compilation per process for the tests too.
const XmlSchema* compiled(const std::string& xsd_name, std::string* why = nullptr) {
  const XmlSchema* schema = compiled_schema(schema_dir() / xsd_name, why);
  // The hint is added only when a caller asked for the reason; schema_available passes no string
  // and gets just the null.
  if (!schema && why) *why += " (set KOR94000_SCHEMA_DIR to the schema folder)";
  return schema;
}

const char* const kNFe = "nfe/nfe_v4.00.xsd";

}  // namespace

std::filesystem::path schema_dir() {
  // An empty variable counts as unset, so the build's KOR_SCHEMA_DIR is used.
  if (const char* env = std::getenv("KOR94000_SCHEMA_DIR"); env && *env) return env;
  return KOR_SCHEMA_DIR;
}

bool schema_available(const std::string& xsd) { return compiled(xsd) != nullptr; }

std::string schema_unavailable_reason(const std::string& xsd) {
  std::string why;
  // The schema itself is discarded: the call runs only for the reason text, which stays empty when
  // the schema compiles.
  compiled(xsd, &why);
  return why;
}

std::string schema_errors(const std::string& xml, const std::string& xsd) {
  std::string why;
  const XmlSchema* schema = compiled(xsd, &why);
  // A missing schema gives non-empty text, so EXPECT_EQ(..., "") fails instead of passing.
  if (!schema) return "schema not available: " + why;
  return kor::schema_errors(*schema, xml);
}

bool nfe_schema_available() { return schema_available(kNFe); }

std::string nfe_schema_unavailable_reason() { return schema_unavailable_reason(kNFe); }

std::string nfe_schema_errors(const std::string& xml) { return schema_errors(xml, kNFe); }

}  // namespace kor::test
