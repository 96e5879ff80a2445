// The consumer's QR-code link and the supplementary group infNFeSupl that carries it.
// gerarLinkQRCodeNFCe itself is a method of the module (package/funcoes_nfce.h); this header
// holds what the issuing flow needs around it.
#pragma once

#include <stdexcept>
#include <string>

namespace kor {

// Raised by gerarLinkQRCodeNFCe when a version-3 contingency link cannot be completed because
// the gateway gave no signature of the QR fields (refused, failed, or answered without one).
// A link without its signature would be refused by the authority, so none is made.
struct QRCodeSemAssinatura : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The Id of the Object, inside the gateway's Signature of a "qrcode" request, that holds the
// Base64 RSA-SHA1 signature of the QR fields text (the gateway's contract for that tag).
inline constexpr const char* kQRCodeAssinaturaId = "assinaturaQRCode";

// The Base64 signature of the QR fields in a gateway answer to a "qrcode" request. Throws
// QRCodeSemAssinatura naming the gateway's reason when the answer carries none.
std::string assinatura_qrcode(const std::string& resposta);

// <infNFeSupl> for `link`:
// - qrCode: online, version "2" in a CDATA section, "100" the same with every "&" as "|" (the
//   gateway restores it), "3" as plain text, any other version none; in contingency (online
//   false) always the link unchanged in a CDATA section.
// - urlChave: `urlChave`, unless the layout version is "3.10".
std::string build_infNFeSupl(const std::string& link, const std::string& versaoQr, bool online,
                             const std::string& urlChave, const std::string& versaoXml);

// `xml` with `infNFeSupl` placed right after its first "</infNFe>". Throws std::runtime_error
// when the document has no "</infNFe>".
std::string insert_infNFeSupl(std::string xml, const std::string& infNFeSupl);

}  // namespace kor
