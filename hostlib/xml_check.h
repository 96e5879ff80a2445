// Reading XML that comes from outside the package with a conforming parser (libxml2):
// well-formedness as XML 1.0 defines it.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kor {

class XmlNotWellFormed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

// The document in `text`, read as UTF-8 whatever its declaration says (the package's texts
// are UTF-8). Throws XmlNotWellFormed, with the parser's reason and line, for anything that
// is not a well-formed document: invalid UTF-8, a NUL byte anywhere, duplicate attributes,
// undefined entities, content after the root. A document type declaration is refused too:
// no answer needs one, and it would let a sender declare entities. Nothing is fetched.
// CDATA sections are read as the text they hold.
XmlDocument parse_well_formed(std::string_view text);

// The node's local name and namespace URI compare equal to the given ones.
bool xml_is(const xmlNode* node, std::string_view local_name, std::string_view ns);

}  // namespace kor
