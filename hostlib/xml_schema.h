// XSD validation with libxml2, shared by the package, the gateway sandbox and the tests.
// Compiling a schema takes about 10 ms and validating a document well under one, so each
// schema file is compiled once per process and kept until the process ends.
#pragma once

#include <libxml/tree.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kor {

class XmlSchema;

// The schema compiled from the file `xsd`, compiled on first use; null when the file is
// missing or does not compile, with why in `why` (when given). Thread-safe.
const XmlSchema* compiled_schema(const std::filesystem::path& xsd, std::string* why = nullptr);

// Empty when `xml` is well-formed and valid against `schema`; otherwise libxml2's messages,
// one per line. A compiled schema is read-only: validations may run at the same time.
std::string schema_errors(const XmlSchema& schema, std::string_view xml);
std::string schema_errors(const XmlSchema& schema, xmlDoc* doc);

}  // namespace kor
