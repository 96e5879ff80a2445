/*
 * Builds an rDE that the SIFEN schema accepts from one that has only DE. It reads the DE's Id and
 * inserts a placeholder Signature, whose Reference points to that Id, and a gCamFuFD QR group.
 */
#include "support/sifen_completion.h"

#include <stdexcept>

namespace kor::test {

std::string with_placeholder_signature(const std::string& rde) {
  const std::string id_at = "<DE Id=\"";
  // The first DE Id is used, and the insertion point is the last "</rDE>" in the text.
  const size_t id = rde.find(id_at);
  const size_t end = rde.rfind("</rDE>");
  if (id == std::string::npos || end == std::string::npos)
    throw std::invalid_argument("not an rDE with a DE Id: " + rde.substr(0, 200));
  const size_t from = id + id_at.size();
  // The CDC is the text up to the next quote after the Id.
  const std::string cdc = rde.substr(from, rde.find('"', from) - from);
  const std::string completion =
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
      "<Reference URI=\"#" + cdc + "\"><Transforms>"
      "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
      "<Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></Transforms>"
      "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
      "<DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue></Reference></SignedInfo>"
      "<SignatureValue>AAAA</SignatureValue>"
      "<KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate></X509Data></KeyInfo></Signature>"
      "<gCamFuFD><dCarQR>https://ekuatia.set.gov.py/consultas/qr?nVersion=150&amp;Id=" + cdc +
      "&amp;dFeEmiDE=0&amp;dRucRec=0&amp;dTotGralOpe=0&amp;dTotIVA=0&amp;cItems=1&amp;DigestValue=0"
      "&amp;IdCSC=0001&amp;cHashQR=" + std::string(64, '0') + "</dCarQR></gCamFuFD>";
  // The completion goes just before the closing tag, so it follows DE and everything else already
  // inside rDE.
  return rde.substr(0, end) + completion + rde.substr(end);
}

}  // namespace kor::test
