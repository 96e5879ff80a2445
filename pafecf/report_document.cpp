/*
 * Builds the common opening of the fiscal-register report XML with pugixml: abrir_relatorio
 * creates the root and its Mensagem, and add appends each text child under it.
 */
#include "pafecf/report_document.h"

#include "hostlib/text.h"
#include "pafecf/report_numbers.h"

namespace kor {

void add(pugi::xml_node parent, const char* name, const std::string& value) {
  parent.append_child(name).text() = xml_text(value).c_str();
}

pugi::xml_node abrir_relatorio(pugi::xml_document& doc, const char* raiz, const Rowset& empresa) {
  pugi::xml_node no = doc.append_child(raiz);
  no.append_attribute("Versao") = "1.0";
  pugi::xml_node mensagem = no.append_child("Mensagem");
  // The registration reaches the Ie element with its '.', '/' and '-' stripped by FormataCNPJ, so
  // "12.345/6-7" becomes "1234567".
  add(mensagem.append_child("Estabelecimento"), "Ie", FormataCNPJ(empresa.text("CDINSCESTAEMPR")));
  add(mensagem.append_child("PafEcf"), "NumeroCredenciamento", "5520400001736");
  return mensagem;
}

}  // namespace kor
