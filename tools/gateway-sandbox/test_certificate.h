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

}  // namespace kor::sandbox
