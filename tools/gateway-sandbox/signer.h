#pragma once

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

// Enveloped XML-DSig in the NF-e profile: RSA-SHA1, inclusive C14N, SHA-1 digest,
// transforms enveloped-signature then C14N, KeyInfo/X509Data/X509Certificate.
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
  Signed sign(const std::string &xml, const std::string &tag);

 private:
  struct Impl;
  Impl *impl_;
  std::mutex mutex_;
};

// libxml2 and xmlsec set-up for the whole process; call once from main.
void init_xml_security();
void shutdown_xml_security();

}  // namespace kor::sandbox
