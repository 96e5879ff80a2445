/*
 * Builds the QR text for a signed rDE. It reads fields from the DE element, writes the emission
 * date and the signature's DigestValue as lowercase hex, and counts the item groups. It joins
 * these as query parameters and closes them with the SHA-256 hex of the joined parameters followed
 * by the CSC.
 */
#include "sifen_qr.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "document_checks.h"

namespace kor::sandbox {
namespace {

constexpr const char *kConsultation = "https://ekuatia.set.gov.py/consultas-test/qr?";

// Each byte becomes two lowercase digits, high nibble first, so byte 0x3A gives "3a".
std::string hex(const unsigned char *data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string hex(const std::string &text) {
  return hex(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

// For SHA-256 EVP_Digest sets n to 32, so the result is always 64 hex characters.
std::string sha256_hex(const std::string &text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return hex(digest, n);
}

// Same lookup as descendant, but a missing element throws std::runtime_error with the element's
// name in the message.
xmlNode *required(xmlNode *from, const char *name) {
  xmlNode *node = descendant(from, name);
  if (!node) throw std::runtime_error(std::string("rDE sin ") + name);
  return node;
}

}  // namespace

std::string sifen_qr_text(xmlDoc *signed_rde, const std::string &csc_id, const std::string &csc) {
  xmlNode *root = xmlDocGetRootElement(signed_rde);
  xmlNode *de = child(root, "DE");
  if (!de || attr(de, "Id").empty()) throw std::runtime_error("rDE sin DE/@Id");
  xmlNode *totals = descendant(de, "gTotSub");
  xmlNode *receiver = descendant(de, "gDatRec");

  std::string fields = "nVersion=150&Id=" + attr(de, "Id") +
                       "&dFeEmiDE=" + hex(text(required(de, "dFeEmiDE")));
  // The receiver is dRucRec when present, otherwise dNumIDRec, and otherwise the literal "0".
  if (xmlNode *ruc = child(receiver, "dRucRec"))
    fields += "&dRucRec=" + text(ruc);
  else
    fields += "&dNumIDRec=" + (child(receiver, "dNumIDRec") ? text(child(receiver, "dNumIDRec")) : "0");
  const std::string iva = child(totals, "dTotIVA") ? text(child(totals, "dTotIVA")) : "0";
  // Counts only gCamItem elements that are direct children of the first gDtipDE; the count is 0
  // when gDtipDE is absent.
  int items = 0;
  for (xmlNode *c = descendant(de, "gDtipDE") ? descendant(de, "gDtipDE")->children : nullptr; c;
       c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST "gCamItem")) ++items;
  fields += "&dTotGralOpe=" + (child(totals, "dTotGralOpe") ? text(child(totals, "dTotGralOpe")) : "0") +
            "&dTotIVA=" + iva + "&cItems=" + std::to_string(items) +
            "&DigestValue=" + hex(text(required(child(root, "Signature"), "DigestValue"))) +
            "&IdCSC=" + csc_id;
  // The hash covers the parameters without the consultation prefix, with the CSC appended directly
  // after them; cHashQR itself is not hashed.
  return kConsultation + fields + "&cHashQR=" + sha256_hex(fields + csc);
}

}  // namespace kor::sandbox
