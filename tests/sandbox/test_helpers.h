#pragma once

#include <curl/curl.h>
#include <libxml/tree.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kor::test::sandbox {

struct HttpResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// POSTs a form body as the package's HTTP client does.
HttpResult post_form(const std::string &url, const std::string &body, long timeout_ms = 15000);

// A gateway request written as the package writes it: pieces in order, "=" and "&"
// raw, P_XML with "%", "+" and "&" escaped and everything else as is.
std::string gateway_body(const std::string &funcao, const std::string &xml,
                         const std::string &tag, const std::string &ambiente = "",
                         const std::string &ibge = "");

std::string read_fixture(const std::string &name);

struct XmlDocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

XmlDoc parse_xml(const std::string &text);  // null when not well-formed
xmlNode *find_element(xmlNode *from, const std::string &name);
std::string text_of(xmlNode *node);
std::string attribute(xmlNode *node, const char *name);
xmlNode *next_element(xmlNode *node);
xmlNode *last_element_child(xmlNode *node);

// Empty when `xml` is valid against the official schema `xsd` (a file name in the
// schema folder's nfe/); otherwise libxml2's messages.
std::string schema_errors(const std::string &xml, const std::string &xsd);
bool schemas_present();

// Runs `xmlsec1 --verify` with the certificate as the only trust anchor; returns the
// exit status and puts its output in *output.
// `options`: more xmlsec1 options, e.g. another --id-attr or --node-xpath.
int xmlsec1_verify(const std::string &signed_xml, const std::filesystem::path &certificate,
                   const std::string &id_element, std::string *output,
                   const std::string &options = "");
bool xmlsec1_present();

// The Reference's digest recomputed from the signed text without xmlsec: the
// referenced data (the element with that Id, or the whole document for URI="") with
// the Signature removed, inclusive C14N 1.0, SHA-1, Base64.
std::string recompute_digest(const std::string &signed_xml);

}  // namespace kor::test::sandbox
