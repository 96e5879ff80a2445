// A small NFe as the package sends it to be signed: the fixture of the signing answer's
// tests and of its fuzz target.
#pragma once

#include <string>

namespace kor::test {

inline const std::string kChave = "35261234587219000150650010000000011472819355";
inline const std::string kSent =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + kChave + "\" versao=\"4.00\">"
    "<ide><cUF>35</cUF><nNF>1</nNF></ide><det nItem=\"1\"><prod><xProd>Pao &amp; cafe</xProd>"
    "<vProd>10.00</vProd></prod></det><total><vNF>10.00</vNF></total><infAdicFisco/></infNFe></NFe>";

}  // namespace kor::test
