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
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::sandbox {
namespace {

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

void add_extension(X509 *cert, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> ext(
      X509V3_EXT_conf_nid(nullptr, &ctx, nid, value), X509_EXTENSION_free);
  if (!ext || !X509_add_ext(cert, ext.get(), -1)) throw openssl_error("certificate extension");
}

// Writes through a temporary name and renames, so a second sandbox starting on the
// same state directory never reads half a file.
template <typename Writer>
void write_pem(const std::filesystem::path &path, mode_t mode, Writer write) {
  auto tmp = path;
  tmp += ".tmp" + std::to_string(::getpid());
  {
    File f(std::fopen(tmp.c_str(), "w"));
    if (!f) throw std::runtime_error("cannot write " + tmp.string());
    ::fchmod(::fileno(f.get()), mode);
    if (!write(f.get())) throw openssl_error("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, path);
}

void create_pair(const CertificateFiles &files) {
  Key key(EVP_RSA_gen(2048), EVP_PKEY_free);
  if (!key) throw openssl_error("RSA key generation");

  Cert cert(X509_new(), X509_free);
  if (!cert) throw openssl_error("X509_new");
  X509_set_version(cert.get(), 2);  // v3

  unsigned char serial_bytes[16];
  if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) throw openssl_error("serial");
  serial_bytes[0] &= 0x7f;  // positive
  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(
      BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr), BN_free);
  if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
    throw openssl_error("serial");

  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 366 * 24 * 3600);
  if (!X509_set_pubkey(cert.get(), key.get())) throw openssl_error("X509_set_pubkey");

  X509_NAME *name = X509_get_subject_name(cert.get());
  auto add = [&](const char *field, const char *value) {
    if (!X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char *>(value), -1, -1, 0))
      throw openssl_error("certificate name");
  };
  add("C", "BR");
  add("O", "kor94000 gateway sandbox");
  add("CN", "kor-gateway-sandbox test certificate");
  X509_set_issuer_name(cert.get(), name);

  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,nonRepudiation,keyCertSign");
  add_extension(cert.get(), NID_subject_key_identifier, "hash");

  if (!X509_sign(cert.get(), key.get(), EVP_sha256())) throw openssl_error("X509_sign");

  write_pem(files.key, 0600, [&](FILE *f) {
    return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
  write_pem(files.certificate, 0644, [&](FILE *f) { return PEM_write_X509(f, cert.get()) == 1; });
}

}  // namespace

CertificateFiles ensure_test_certificate(const std::filesystem::path &state_dir) {
  std::filesystem::create_directories(state_dir);
  CertificateFiles files{state_dir / "sandbox-key.pem", state_dir / "sandbox-cert.pem"};
  // Two sandboxes starting together on one state directory must not mix their pairs.
  const auto lock_path = state_dir / ".lock";
  const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock < 0) throw std::runtime_error("cannot open " + lock_path.string());
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{lock};
  ::flock(lock, LOCK_EX);
  if (!std::filesystem::exists(files.key) || !std::filesystem::exists(files.certificate))
    create_pair(files);
  return files;
}

}  // namespace kor::sandbox
