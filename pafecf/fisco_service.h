// Loading the gateway's and the authority's answers into documents.
#pragma once

#include <pugixml.hpp>
#include <string>

namespace kor {

// Loads `text` into `doc` keeping its whitespace. True only when it is well-formed and, with
// a `root`, its root element is so named (a gateway's error document is not a signed report).
bool carregar_documento(pugi::xml_document& doc, const std::string& text, const char* root = nullptr);

// The document's text with its declaration set to version "1.0" and encoding "UTF-8".
std::string texto_utf8(pugi::xml_document& doc);

}  // namespace kor
