/*
 * Creates on first use, inside a state directory, the sandbox's signing key and self-signed
 * certificate, the TLS authority with its loopback server certificate, and the CAF key. Each
 * ensure_ function holds an exclusive flock on state_dir/.lock while it checks which files exist
 * and generates any missing set, so two processes starting together produce one set. Every file
 * goes to a pid-suffixed temporary name and is renamed into place; private keys get mode 0600 and
 * certificates 0644. OpenSSL failures become std::runtime_error with the text of the oldest queued
 * error.
 */
#include "test_certificate.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::sandbox {
namespace {

// Only the oldest queued error of this thread is reported.
std::runtime_error openssl_error(const std::string &what) {
  char buf[256] = {};
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  return std::runtime_error(what + ": " + buf);
}

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void add_extension(X509 *cert, X509 *issuer, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // With the issuer and subject set, value texts such as "hash" for the subject key identifier can
  // be worked out; `value` uses OpenSSL's configuration syntax, e.g. "critical,CA:TRUE".
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> ext(
      X509V3_EXT_conf_nid(nullptr, &ctx, nid, value), X509_EXTENSION_free);
  if (!ext || !X509_add_ext(cert, ext.get(), -1)) throw openssl_error("certificate extension");
}

// Writes through a temporary name and renames, so a second sandbox starting on the
// same state directory never reads half a file.
template <typename Writer>
void write_pem(const std::filesystem::path &path, mode_t mode, Writer write) {
  auto tmp = path;
  // For example sandbox-key.pem.tmp1234: the pid keeps two writers from sharing one temporary
  // file.
  tmp += ".tmp" + std::to_string(::getpid());
  {
    File f(std::fopen(tmp.c_str(), "w"));
    if (!f) throw std::runtime_error("cannot write " + tmp.string());
    ::fchmod(::fileno(f.get()), mode);
    if (!write(f.get())) throw openssl_error("cannot write " + tmp.string());
  }
  // The inner scope has closed the file first, so the rename publishes complete content.
  std::filesystem::rename(tmp, path);
}

using Name = std::vector<std::pair<const char *, const char *>>;

// 2048 bits unless asked; the CAF key asks for 1024.
Key new_key(unsigned bits = 2048) {
  Key key(EVP_RSA_gen(bits), EVP_PKEY_free);
  if (!key) throw openssl_error("RSA key generation");
  return key;
}

// A v3 certificate for `key`, valid from yesterday for ten years, signed by `issuer_key`
// under `issuer` (both null: self-signed), with the extensions as configuration texts.
Cert new_certificate(EVP_PKEY *key, const Name &subject, X509 *issuer, EVP_PKEY *issuer_key,
                     const std::vector<std::pair<int, const char *>> &extensions) {
  Cert cert(X509_new(), X509_free);
  if (!cert) throw openssl_error("X509_new");
  X509_set_version(cert.get(), 2);  // v3

  // 16 random bytes, with the top bit cleared so the DER integer reads as positive.
  unsigned char serial_bytes[16];
  if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) throw openssl_error("serial");
  serial_bytes[0] &= 0x7f;  // positive
  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(
      BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr), BN_free);
  if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
    throw openssl_error("serial");

  // 86,400 seconds back, so a verifier whose clock runs behind still sees the certificate as
  // valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  // 10 × 366 days, 316,224,000 seconds, at least ten years whatever the leap days.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 366 * 24 * 3600);
  if (!X509_set_pubkey(cert.get(), key)) throw openssl_error("X509_set_pubkey");

  X509_NAME *name = X509_get_subject_name(cert.get());
  for (const auto &[field, value] : subject)
    if (!X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char *>(value), -1, -1, 0))
      throw openssl_error("certificate name");
  // Without an issuer the subject name is also the issuer name, as a self-signed certificate
  // needs.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);

  for (const auto &[nid, value] : extensions)
    add_extension(cert.get(), issuer ? issuer : cert.get(), nid, value);
  // SHA-256 with the issuer's key, or the certificate's own key when self-signed.
  if (!X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()))
    throw openssl_error("X509_sign");
  return cert;
}

void write_key(const std::filesystem::path &path, EVP_PKEY *key) {
  write_pem(path, 0600, [&](FILE *f) {
    // No cipher and no passphrase: the PEM is written unencrypted.
    return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
}

void write_certificate(const std::filesystem::path &path, X509 *cert) {
  write_pem(path, 0644, [&](FILE *f) { return PEM_write_X509(f, cert) == 1; });
}

void create_pair(const CertificateFiles &files) {
  Key key = new_key();
  Cert cert = new_certificate(
      key.get(),
      {{"C", "BR"}, {"O", "kor94000 gateway sandbox"}, {"CN", "kor-gateway-sandbox test certificate"}},
      nullptr, nullptr,
      {{NID_basic_constraints, "critical,CA:TRUE"},
       {NID_key_usage, "critical,digitalSignature,nonRepudiation,keyCertSign"},
       {NID_subject_key_identifier, "hash"}});
  // The key is written before the certificate.
  write_key(files.key, key.get());
  write_certificate(files.certificate, cert.get());
}

// A certificate authority of its own and a loopback server certificate it issued, so a
// client trusts the listener through the authority's file alone, with host names checked.
void create_tls(const TlsFiles &files) {
  Key ca_key = new_key();
  Cert ca = new_certificate(
      ca_key.get(), {{"O", "kor94000 gateway sandbox"}, {"CN", "kor-gateway-sandbox test CA"}},
      nullptr, nullptr,
      {{NID_basic_constraints, "critical,CA:TRUE"},
       {NID_key_usage, "critical,keyCertSign,cRLSign"},
       {NID_subject_key_identifier, "hash"}});
  Key key = new_key();
  // Signed by the CA key under the CA's name; the subject alternative names are what host name
  // checks compare against.
  Cert cert = new_certificate(
      key.get(), {{"O", "kor94000 gateway sandbox"}, {"CN", "127.0.0.1"}}, ca.get(), ca_key.get(),
      {{NID_basic_constraints, "critical,CA:FALSE"},
       {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
       {NID_ext_key_usage, "serverAuth"},
       {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}});
  write_key(files.key, key.get());
  write_certificate(files.certificate, cert.get());
  // Last: its presence says the set is whole.
  write_certificate(files.ca, ca.get());
}

// Serialises first starts of two sandboxes on one state directory.
struct StateLock {
  // Blocks in flock until any other holder closes its descriptor; the lock ends when the
  // destructor closes it.
  explicit StateLock(const std::filesystem::path &state_dir) {
    std::filesystem::create_directories(state_dir);
    const auto path = state_dir / ".lock";
    fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    ::flock(fd, LOCK_EX);
  }
  ~StateLock() { ::close(fd); }
  StateLock(const StateLock &) = delete;
  StateLock &operator=(const StateLock &) = delete;
  int fd;
};

}  // namespace

CertificateFiles ensure_test_certificate(const std::filesystem::path &state_dir) {
  const StateLock lock(state_dir);
  CertificateFiles files{state_dir / "sandbox-key.pem", state_dir / "sandbox-cert.pem"};
  // If either file is missing, both are made anew, so a key never pairs with another key's
  // certificate.
  if (!std::filesystem::exists(files.key) || !std::filesystem::exists(files.certificate))
    create_pair(files);
  return files;
}

TlsFiles ensure_tls_certificates(const std::filesystem::path &state_dir) {
  const StateLock lock(state_dir);
  TlsFiles files{state_dir / "tls-ca.pem", state_dir / "tls-server-key.pem",
                 state_dir / "tls-server-cert.pem"};
  // Any missing file remakes all three, including a new CA, so a client holding the old CA file no
  // longer trusts the listener.
  if (!std::filesystem::exists(files.ca) || !std::filesystem::exists(files.key) ||
      !std::filesystem::exists(files.certificate))
    create_tls(files);
  return files;
}

std::filesystem::path ensure_caf_key(const std::filesystem::path &state_dir) {
  const StateLock lock(state_dir);
  const auto path = state_dir / "sii-caf-key.pem";
  // Only the key is made here; no certificate goes with it.
  if (!std::filesystem::exists(path)) write_key(path, new_key(1024).get());
  return path;
}

}  // namespace kor::sandbox
