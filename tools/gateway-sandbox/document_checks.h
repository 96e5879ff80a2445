#pragma once

#include <libxml/tree.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kor::sandbox {

struct XmlDocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// Null when the text is not well-formed XML (no network, no entities from outside).
XmlDoc parse_document(const std::string &text);

// First element child (or, with deep, descendant) of `node` with this local name.
xmlNode *child(xmlNode *node, const char *name);
xmlNode *descendant(xmlNode *node, const char *name);
std::string text(xmlNode *node);  // empty when node is null
std::string attr(xmlNode *node, const char *name);

// The official schemas of the authorities, found in <dir>/nfe/ (or another sub-folder:
// sifen/), each compiled on first use and kept (hostlib/xml_schema.h). Without a folder
// nothing is checked.
class SchemaSet {
 public:
  explicit SchemaSet(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // True when the folder holds this schema.
  bool has(const std::string &xsd, const char *folder = "nfe") const;
  // Nothing when `doc` is valid against <folder>/<xsd>; otherwise the first messages.
  // REQUIRES has(xsd, folder). Throws std::runtime_error when the schema does not compile.
  std::optional<std::string> errors(xmlDoc *doc, const std::string &xsd, const char *folder = "nfe");
  const std::filesystem::path &dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// Checks the enveloped XML-DSig `signature` against the certificate it carries: the
// reference must name `id` ("#<Id>" of the signed element; "" for an empty id, the whole
// document) and both the digest and the
// signature value must verify. Empty when it does; otherwise what failed.
std::string signature_problem(xmlDoc *doc, xmlNode *signature, const std::string &id);

}  // namespace kor::sandbox
