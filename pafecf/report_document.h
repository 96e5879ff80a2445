// What the two fiscal-register reports write alike: their opening and their text elements.
#pragma once

#include <pugixml.hpp>
#include <string>

#include "hostlib/rowset.h"

namespace kor {

// `parent`'s new child `name` holding `value` cleaned for XML.
void add(pugi::xml_node parent, const char* name, const std::string& value);

// The report's root `raiz` (Versao 1.0) with its Mensagem, the establishment's registration
// (`CDINSCESTAEMPR` of `empresa`) and the application's accreditation; returns Mensagem.
pugi::xml_node abrir_relatorio(pugi::xml_document& doc, const char* raiz, const Rowset& empresa);

}  // namespace kor
