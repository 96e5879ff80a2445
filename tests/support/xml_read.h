// Documents read back as a consumer of them reads them: with a conforming parser (libxml2),
// which refuses what is not well-formed XML 1.0 where a lenient one would not.
#pragma once

#include <string>
#include <vector>

namespace kor::test {

// The values of the nodes `path` selects, in document order: "a/b" is the text of every
// element b whose parent is a, "b" of every b, "a/@x" the attribute x of every a (local
// names, in any namespace). Throws std::runtime_error with the parser's message when `xml`
// is not well-formed.
std::vector<std::string> xml_values(const std::string& xml, const std::string& path);

}  // namespace kor::test
