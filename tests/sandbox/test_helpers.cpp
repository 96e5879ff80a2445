/*
 * Helpers shared by the sandbox tests: post_form sends url-encoded bodies with libcurl,
 * gateway_body builds the P_ field form the sandbox reads, and parse_xml with the tree helpers
 * gives tests libxml2 documents to inspect. Lookups answer "<missing>" for an absent node or
 * attribute, so a failed comparison shows what was absent. Signatures can be checked two ways:
 * xmlsec1_verify runs the configured xmlsec1 binary on a temporary copy, and recompute_digest
 * rebuilds the reference digest with libxml2 C14N and OpenSSL SHA-1. Schema checks are passed to
 * kor::test::schema_errors under the nfe/ directory.
 */
#include "test_helpers.h"

#include "support/xml_schema.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace kor::test::sandbox {
namespace {

// Casts between libxml's unsigned xmlChar strings and plain char strings.
const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }
const char *C(const xmlChar *s) { return reinterpret_cast<const char *>(s); }

// libcurl write callback. Returning anything other than size*n would abort the transfer, so every
// byte is appended and counted.
size_t collect(char *data, size_t size, size_t n, void *out) {
  static_cast<std::string *>(out)->append(data, size * n);
  return size * n;
}

// Escapes only %, + and &, character by character, so an escape it has already produced is never
// escaped again. For example, "2+1 & 10%" becomes "2%2B1 %26 10%25".
std::string escape_xml_piece(const std::string &xml) {
  std::string out;
  for (char c : xml) {
    if (c == '%') out += "%25";
    else if (c == '+') out += "%2B";
    else if (c == '&') out += "%26";
    else out += c;
  }
  return out;
}

std::filesystem::path temp_file(const std::string &suffix, const std::string &content) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("kor-sig-XXXXXX" + suffix)).string();
  // mkstemps leaves the last suffix.size() characters untouched, so the file keeps its .xml
  // ending. The descriptor is closed and the file is then rewritten by path.
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw std::runtime_error("mkstemps failed");
  ::close(fd);
  std::ofstream(pattern, std::ios::binary) << content;
  return pattern;
}

}  // namespace

HttpResult post_form(const std::string &url, const std::string &body, long timeout_ms) {
  HttpResult result;
  CURL *curl = curl_easy_init();
  curl_slist *headers =
      curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // POSTFIELDS does not copy the body, so the body must stay alive through curl_easy_perform. The
  // explicit size means the body is not measured by a terminating zero.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  // NOSIGNAL keeps libcurl from using signals for timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  result.code = curl_easy_perform(curl);
  // libcurl reports 0 as the response code when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

std::string gateway_body(const std::string &funcao, const std::string &xml,
                         const std::string &tag, const std::string &ambiente,
                         const std::string &ibge) {
  // Only P_XML is escaped; funcao, tag, ambiente and ibge go in raw, and every other field is sent
  // empty.
  return "P_FUNCAO=" + funcao + "&P_XML=" + escape_xml_piece(xml) +
         "&P_CERTIFICADO=&P_SGESTADO=&P_IBGEESTADO=" + ibge + "&P_AMBIENTE=" + ambiente +
         "&P_VERSAOXML=&P_VERSAOQR=&P_TIPOEMISSAO=&P_LINKURI=&P_TAG=" + tag;
}

std::string read_fixture(const std::string &name) {
  std::ifstream in(std::filesystem::path(KOR_SANDBOX_FIXTURES) / name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

XmlDoc parse_xml(const std::string &text) {
  // NONET blocks network fetches, and the two silencing flags keep libxml quiet. Malformed input
  // gives a null document, which tests check with ASSERT_TRUE(doc).
  return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "answer.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Searches depth-first through node, its descendants and its following siblings, comparing local
// names only. The first match in document order wins, whatever its namespace.
xmlNode *find_element(xmlNode *node, const std::string &name) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (name == C(node->name)) return node;
    if (xmlNode *found = find_element(node->children, name)) return found;
  }
  return nullptr;
}

std::string text_of(xmlNode *node) {
  // A null node gives "<missing>", which no expected text equals; otherwise the result is all
  // descendant text joined together.
  if (!node) return "<missing>";
  xmlChar *content = xmlNodeGetContent(node);
  std::string text = content ? C(content) : "";
  xmlFree(content);
  return text;
}

std::string attribute(xmlNode *node, const char *name) {
  if (!node) return "<missing>";
  xmlChar *value = xmlGetProp(node, X(name));
  // An absent attribute also gives "<missing>", so an empty expected value matches only an
  // attribute that is present with an empty value.
  std::string text = value ? C(value) : "<missing>";
  xmlFree(value);
  return text;
}

xmlNode *next_element(xmlNode *node) {
  // Skips text, comment and other non-element siblings.
  for (node = node ? node->next : nullptr; node && node->type != XML_ELEMENT_NODE;)
    node = node->next;
  return node;
}

xmlNode *last_element_child(xmlNode *node) {
  xmlNode *last = nullptr;
  // Keeps overwriting last, so the final element child wins and non-element children are ignored.
  for (xmlNode *c = node ? node->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) last = c;
  return last;
}

bool schemas_present() { return nfe_schema_available(); }

std::string schema_errors(const std::string &xml, const std::string &xsd) {
  return kor::test::schema_errors(xml, "nfe/" + xsd);
}

bool xmlsec1_present() { return std::string(KOR_XMLSEC1).size() > 0; }

int xmlsec1_verify(const std::string &signed_xml, const std::filesystem::path &certificate,
                   const std::string &id_element, std::string *output,
                   const std::string &options) {
  const auto file = temp_file(".xml", signed_xml);
  std::string command = std::string(KOR_XMLSEC1) + " --verify --trusted-pem '" +
                        certificate.string() + "'";
  // Registers Id as the identifier attribute on id_element, so that xmlsec1 can resolve a #Id
  // reference.
  if (!id_element.empty()) command += " --id-attr:Id " + id_element;
  if (!options.empty()) command += " " + options;
  // Paths are single-quoted and stderr is merged into stdout, so the output handed back holds
  // xmlsec1's diagnostics.
  command += " '" + file.string() + "' 2>&1";
  std::string out;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int status = ::pclose(pipe);
  std::filesystem::remove(file);
  if (output) *output = command + "\n" + out;
  // Returns xmlsec1's exit status, which is 0 when verification succeeded, or -1 when the process
  // did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string recompute_digest(const std::string &signed_xml) {
  XmlDoc doc = parse_xml(signed_xml);
  if (!doc) throw std::runtime_error("signed answer is not well-formed");
  // The first Signature in document order is the one recomputed, and its Reference URI is read
  // before the Signature is removed.
  xmlNode *signature = find_element(xmlDocGetRootElement(doc.get()), "Signature");
  const std::string uri = attribute(find_element(signature, "Reference"), "URI");
  // Enveloped-signature transform: the Signature is not part of the signed data.
  xmlUnlinkNode(signature);
  xmlFreeNode(signature);

  xmlChar *c14n = nullptr;
  int size = -1;
  if (uri.empty()) {
    // An empty URI means the whole document, canonicalized with C14N 1.0 and without comments.
    size = xmlC14NDocDumpMemory(doc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &c14n);
  } else {
    if (uri[0] != '#') throw std::runtime_error("unexpected Reference URI " + uri);
    // The node-set of a same-document reference: the element and everything under it,
    // namespace nodes included.
    const std::string xpath = "(//. | //@* | //namespace::*)[ancestor-or-self::*[@Id='" +
                              uri.substr(1) + "']]";
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc.get());
    xmlXPathObjectPtr nodes = xmlXPathEvalExpression(X(xpath.c_str()), ctx);
    // When no element carries the Id, there is nothing to canonicalize, so the call throws.
    if (!nodes || !nodes->nodesetval || nodes->nodesetval->nodeNr == 0)
      throw std::runtime_error("no element with Id " + uri.substr(1));
    size = xmlC14NDocDumpMemory(doc.get(), nodes->nodesetval, XML_C14N_1_0, nullptr, 0, &c14n);
    xmlXPathFreeObject(nodes);
    xmlXPathFreeContext(ctx);
  }
  if (size < 0) throw std::runtime_error("C14N failed");

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  EVP_Digest(c14n, static_cast<size_t>(size), digest, &digest_len, EVP_sha1(), nullptr);
  xmlFree(c14n);
  unsigned char b64[64];
  // SHA-1 gives 20 bytes, which base64 turns into 28 characters, well within the 64-byte buffer.
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(digest_len));
  return std::string(reinterpret_cast<char *>(b64), static_cast<size_t>(n));
}

}  // namespace kor::test::sandbox
