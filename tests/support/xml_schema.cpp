#include "support/xml_schema.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace kor::test {
namespace {

void collect(void* ctx, const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  static_cast<std::string*>(ctx)->append(buf);
}

struct Compiled {
  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() {
    if (schema) xmlSchemaFree(schema);
  }
  xmlSchemaPtr schema = nullptr;
  std::string reason;
};

// Each schema file is compiled once per process and kept.
const Compiled& compiled(const std::string& xsd_name) {
  static std::mutex mutex;
  static std::map<std::string, Compiled> schemas;
  std::lock_guard lock(mutex);
  auto [it, inserted] = schemas.try_emplace(xsd_name);
  Compiled& c = it->second;
  if (!inserted) return c;
  const auto xsd = schema_dir() / xsd_name;
  if (!std::filesystem::exists(xsd)) {
    c.reason = "no " + xsd.string() + " (set KOR94000_SCHEMA_DIR to the schema folder)";
    return c;
  }
  std::string errors;
  xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(xsd.c_str());
  xmlSchemaSetParserErrors(pctx, collect, collect, &errors);
  c.schema = xmlSchemaParse(pctx);
  xmlSchemaFreeParserCtxt(pctx);
  if (!c.schema) c.reason = "cannot compile " + xsd.string() + ": " + errors;
  return c;
}

const char* const kNFe = "nfe/nfe_v4.00.xsd";

}  // namespace

std::filesystem::path schema_dir() {
  if (const char* env = std::getenv("KOR94000_SCHEMA_DIR"); env && *env) return env;
  return KOR_SCHEMA_DIR;
}

bool schema_available(const std::string& xsd) { return compiled(xsd).schema != nullptr; }

std::string schema_unavailable_reason(const std::string& xsd) { return compiled(xsd).reason; }

std::string schema_errors(const std::string& xml, const std::string& xsd) {
  const Compiled& c = compiled(xsd);
  if (!c.schema) return "schema not available: " + c.reason;
  std::string errors;
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "document.xml", nullptr, XML_PARSE_NONET);
  if (!doc) return "not well-formed XML";
  // A validation context per call: the compiled schema is shared and read-only.
  xmlSchemaValidCtxtPtr vctx = xmlSchemaNewValidCtxt(c.schema);
  xmlSchemaSetValidErrors(vctx, collect, collect, &errors);
  const int rc = xmlSchemaValidateDoc(vctx, doc);
  xmlSchemaFreeValidCtxt(vctx);
  xmlFreeDoc(doc);
  if (rc != 0 && errors.empty()) errors = "invalid (libxml2 code " + std::to_string(rc) + ")";
  return errors;
}

bool nfe_schema_available() { return schema_available(kNFe); }

std::string nfe_schema_unavailable_reason() { return schema_unavailable_reason(kNFe); }

std::string nfe_schema_errors(const std::string& xml) { return schema_errors(xml, kNFe); }

}  // namespace kor::test
