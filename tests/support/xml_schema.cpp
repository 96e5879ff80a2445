#include "support/xml_schema.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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
  xmlSchemaPtr schema = nullptr;
  std::string reason;
};

const Compiled& compiled() {
  static Compiled c;
  static std::once_flag once;
  std::call_once(once, [] {
    const auto xsd = schema_dir() / "nfe" / "nfe_v4.00.xsd";
    if (!std::filesystem::exists(xsd)) {
      c.reason = "no " + xsd.string() + " (set KOR94000_SCHEMA_DIR to the schema folder)";
      return;
    }
    std::string errors;
    xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(xsd.c_str());
    xmlSchemaSetParserErrors(pctx, collect, collect, &errors);
    c.schema = xmlSchemaParse(pctx);
    xmlSchemaFreeParserCtxt(pctx);
    if (!c.schema) c.reason = "cannot compile " + xsd.string() + ": " + errors;
  });
  return c;
}

}  // namespace

std::filesystem::path schema_dir() {
  if (const char* env = std::getenv("KOR94000_SCHEMA_DIR"); env && *env) return env;
  return KOR_SCHEMA_DIR;
}

bool nfe_schema_available() { return compiled().schema != nullptr; }

std::string nfe_schema_unavailable_reason() { return compiled().reason; }

std::string nfe_schema_errors(const std::string& xml) {
  const Compiled& c = compiled();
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

}  // namespace kor::test
