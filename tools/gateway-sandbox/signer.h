#pragma once

#include <openssl/evp.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace kor::sandbox {

// A document the sandbox cannot sign; the message goes into the error answer.
struct SignError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Signed {
  std::string document;   // the whole signed document text
  std::string reference;  // the Reference URI: "#<Id>" or ""
};

// The Id of the Object that carries, inside the Signature, the signature of the signed
// element's text (the QR code's fields).
inline constexpr const char *kTextSignatureObjectId = "assinaturaQRCode";

// The algorithms of a signature. nfe: RSA-SHA1, inclusive C14N 1.0, SHA-1 digest.
// sifen: RSA-SHA256, exclusive C14N, SHA-256 digest.
// sii: as nfe, but the element's id is its "ID" attribute, the Reference has no transforms
// (the Signature is always outside what it signs) and KeyInfo holds KeyValue before
// X509Data, as the Chilean tax authority's signature schema wants.
enum class SignatureProfile { nfe, sifen, sii };

// Enveloped XML-DSig: transforms enveloped-signature then the profile's C14N,
// KeyInfo/X509Data/X509Certificate.
class Signer {
 public:
  Signer(const std::filesystem::path &key_pem, const std::filesystem::path &cert_pem);
  ~Signer();
  Signer(const Signer &) = delete;
  Signer &operator=(const Signer &) = delete;

  // Signs the first element whose local name is `tag`. With an Id the reference is
  // "#<Id>" and the Signature becomes the element's next sibling; without one the
  // reference is "" (the whole document). A root element gets the Signature as its
  // last child.
  // With `sign_text`, the Signature also carries <Object Id="assinaturaQRCode"> holding the
  // Base64 RSA-SHA1 signature, by the same key, of the element's text content as it is (the
  // bytes of the QR fields, not an XML form of them). The Object is outside SignedInfo, so
  // the enveloped signature verifies as without it.
  Signed sign(const std::string &xml, const std::string &tag, bool sign_text = false,
              SignatureProfile profile = SignatureProfile::nfe);

 private:
  struct Impl;
  Impl *impl_;
  std::mutex mutex_;
};

// The RSA-SHA1 signature (PKCS#1 v1.5) of the bytes, in Base64 on one line.
std::string rsa_sha1_base64(EVP_PKEY *key, const std::string &bytes);

// libxml2 and xmlsec set-up for the whole process; call once from main.
void init_xml_security();
void shutdown_xml_security();

}  // namespace kor::sandbox
