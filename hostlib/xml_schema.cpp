/*
 * Compiles XSD files with libxml2 into a process-wide cache keyed by path, and validates documents
 * against them. compiled_schema compiles each file on first request under one mutex and keeps
 * either the schema or the failure text, so a failing file is not retried. schema_errors checks a
 * parsed document or raw text, gathering libxml2's messages through collect.
 */
#include "hostlib/xml_schema.h"

#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace kor {

// Owns the libxml2 schema and frees it on destruction; copying is deleted so the pointer is freed
// exactly once.
class XmlSchema {
 public:
  explicit XmlSchema(xmlSchemaPtr schema) : schema_(schema) {}
  ~XmlSchema() { xmlSchemaFree(schema_); }
  XmlSchema(const XmlSchema&) = delete;
  XmlSchema& operator=(const XmlSchema&) = delete;
  xmlSchemaPtr get() const { return schema_; }

 private:
  xmlSchemaPtr schema_;
};

namespace {

// libxml2 error callback: formats one message into a 2048-byte buffer (vsnprintf truncates longer
// ones) and appends it to the std::string given as ctx.
void collect(void* ctx, const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  static_cast<std::string*>(ctx)->append(buf);
}

struct Entry {
  std::unique_ptr<XmlSchema> schema;
  std::string why;
};

// Drops trailing newlines and spaces; if nothing remains the return code stands in, e.g. rc 1 with
// "\n" gives "invalid (libxml2 code 1)".
std::string trimmed_messages(std::string messages, int rc) {
  while (!messages.empty() && (messages.back() == '\n' || messages.back() == ' ')) messages.pop_back();
  return messages.empty() ? "invalid (libxml2 code " + std::to_string(rc) + ")" : messages;
}

}  // namespace

const XmlSchema* compiled_schema(const std::filesystem::path& xsd, std::string* why) {
  static std::mutex mutex;
  static std::map<std::string, Entry> schemas;  // freed at exit: the sanitizer build counts leaks
  std::lock_guard lock(mutex);
  // Normalising the key makes "a/./b.xsd" and "a/b.xsd" share one entry; a found entry, compiled
  // or failed, is returned as it is.
  auto [it, inserted] = schemas.try_emplace(xsd.lexically_normal().string());
  Entry& e = it->second;
  if (inserted) {
    if (!std::filesystem::exists(xsd)) {
      e.why = "no schema " + xsd.string();
    } else {
      // A catalog beside the schema maps its absolute include addresses to the folder
      // (the SIFEN set names https URLs); no schema is ever fetched from the network.
      static std::set<std::string> catalogs;
      const auto catalog = xsd.parent_path() / "catalog.xml";
      // The set, guarded by the same mutex, loads each catalog once per process.
      if (std::filesystem::exists(catalog) && catalogs.insert(catalog.string()).second)
        xmlLoadCatalog(catalog.c_str());
      std::string messages;
      xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(xsd.c_str());
      xmlSchemaSetParserErrors(pctx, collect, collect, &messages);
      xmlSchemaPtr schema = xmlSchemaParse(pctx);
      xmlSchemaFreeParserCtxt(pctx);
      if (schema)
        e.schema = std::make_unique<XmlSchema>(schema);
      else
        e.why = "cannot compile " + xsd.string() + ": " + messages;
    }
  }
  // why is written only on failure, including for a failure cached by an earlier call.
  if (!e.schema && why) *why = e.why;
  return e.schema.get();
}

std::string schema_errors(const XmlSchema& schema, xmlDoc* doc) {
  std::string messages;
  xmlSchemaValidCtxtPtr vctx = xmlSchemaNewValidCtxt(schema.get());
  xmlSchemaSetValidErrors(vctx, collect, collect, &messages);
  const int rc = xmlSchemaValidateDoc(vctx, doc);
  xmlSchemaFreeValidCtxt(vctx);
  return rc == 0 ? std::string() : trimmed_messages(std::move(messages), rc);
}

std::string schema_errors(const XmlSchema& schema, std::string_view xml) {
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "document.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  // The parse suppresses libxml2's own error output, so a failed parse yields only this fixed
  // message.
  if (!doc) return "not well-formed XML";
  return schema_errors(schema, doc.get());
}

}  // namespace kor
