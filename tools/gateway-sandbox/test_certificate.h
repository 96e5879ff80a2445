#pragma once

#include <filesystem>

namespace kor::sandbox {

// The key pair and self-signed certificate the sandbox signs with.
struct CertificateFiles {
  std::filesystem::path key;          // PEM, unencrypted RSA 2048 private key
  std::filesystem::path certificate;  // PEM, self-signed X.509
};

// Returns the files in state_dir, creating both on first use. A half-written pair
// (one file without the other) is replaced by a new one.
CertificateFiles ensure_test_certificate(const std::filesystem::path &state_dir);

// The HTTPS listener's trust: a test certificate authority and the server certificate it
// issued for 127.0.0.1 and localhost. Clients trust the listener through `ca` alone.
struct TlsFiles {
  std::filesystem::path ca;           // PEM, the authority's self-signed certificate
  std::filesystem::path key;          // PEM, the server's private key
  std::filesystem::path certificate;  // PEM, the server certificate
};

// Returns the files in state_dir, creating the set on first use (and again when one is
// missing).
TlsFiles ensure_tls_certificates(const std::filesystem::path &state_dir);

// The key of the test folio authorisations (CAF) the DTE stamps are made with: RSA 1024,
// as the tax authority issues them; sii-caf-key.pem in state_dir, created on first use.
std::filesystem::path ensure_caf_key(const std::filesystem::path &state_dir);

}  // namespace kor::sandbox
